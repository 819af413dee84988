#ifndef ORVI_DASHBOARD_REMINDER_DIALOG_H
#define ORVI_DASHBOARD_REMINDER_DIALOG_H

#include <QDialog>
#include <QList>
#include <QVariantMap>

namespace Ui {
class REMINDER_dialog;
}

// The one "Event reminder" window: collects the events handed to it, shows
// one at a time with its position, pages through them and opens the shown
// one. "Close" forgets the list; hiding it keeps the list for the next.
class REMINDER_dialog : public QDialog
{
    Q_OBJECT
public:
    REMINDER_dialog();
    ~REMINDER_dialog() override;

    static void remind(const QVariantMap &event);
    // The window that exists now, or null.
    static REMINDER_dialog *instance();

    void append(const QVariantMap &event);
    void setIndex(int i);
    void fill(const QVariantMap &event);

    QList<QVariantMap> events;
    int index = 0;

private slots:
    void slotPrevious();
    void slotNext();
    void slotOpen();
    void slotClose();

private:
    Ui::REMINDER_dialog *ui;
};

#endif
