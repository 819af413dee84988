#ifndef ORVI_WIDGETS_MESSAGE_DIALOG_H
#define ORVI_WIDGETS_MESSAGE_DIALOG_H

#include "database/message.h"

#include <QDialog>
#include <QList>

namespace Ui {
class MESSAGE_dialog;
}

// The one message window: keeps every message since it was made and shows
// one at a time with a counter.
class MESSAGE_dialog : public QDialog
{
    Q_OBJECT
public:
    MESSAGE_dialog();
    ~MESSAGE_dialog() override;

    // Makes this window the one that MESSAGE::show() fills; the program's
    // start-up and the tests call it once. Without a GUI application no
    // window is made.
    static void install();

    // The one window, or null before the first message and after Close.
    static MESSAGE_dialog *instance();

    static void setShowTime(bool on);
    static void setShowLabels(bool on);

    void setCurrent(int index);
    void display(const MESSAGE &message);

    int current() const { return m_current; }
    int count() const { return m_messages.size(); }

public slots:
    void slotAddEvent(MESSAGE e);

signals:
    void sigAddEvent(MESSAGE e);

private slots:
    void slotPrevious();
    void slotNext();
    void slotClose();

private:
    Ui::MESSAGE_dialog *form;
    QList<MESSAGE> m_messages;
    int m_current = 0;
    bool m_showTime = true;
    bool m_showLabels = true;
};

#endif
