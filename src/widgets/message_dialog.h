#ifndef ORVI_WIDGETS_MESSAGE_DIALOG_H
#define ORVI_WIDGETS_MESSAGE_DIALOG_H

#include "database/message.h"

#include <QDialog>
#include <QList>
#include <QPointer>

namespace Ui {
class MESSAGE_dialog;
}

// The one message window: keeps every message since it was made and shows
// one at a time with a counter.
//
// It never stands over a modal window that it cannot be used beside. While
// a question is asked (a message box, or Qt's file, colour, text and print
// dialogs) it waits: hidden, its messages kept, it comes back once the
// question is answered. While a modal dialog of the program runs (the
// wizard, the preferences) it joins that dialog as a window of its own,
// usable and closable, and leaves it when the dialog closes.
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
    // Messages came, or the window was up, while a question was asked.
    bool isWaiting() const { return m_waiting; }

public slots:
    void slotAddEvent(MESSAGE e);

signals:
    void sigAddEvent(MESSAGE e);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slotPrevious();
    void slotNext();
    void slotClose();

private:
    // Puts the window where the modal window of the moment lets it be used
    // (see above); bringUp shows it, now or once the question is answered.
    void settle(bool bringUp);
    void bringUp();

    Ui::MESSAGE_dialog *form;
    // The modal window watched for its going.
    QPointer<QWidget> m_modal;
    bool m_waiting = false;
    QList<MESSAGE> m_messages;
    int m_current = 0;
    bool m_showTime = true;
    bool m_showLabels = true;
};

#endif
