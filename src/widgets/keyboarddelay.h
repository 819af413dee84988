#ifndef ORVI_WIDGETS_KEYBOARDDELAY_H
#define ORVI_WIDGETS_KEYBOARDDELAY_H

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractButton;
class QWidget;

// Keeps a button whose press trusts or runs what others sent out of the
// keyboard's reach while its window comes up by itself, amid the user's
// typing: until the window has been the active window for a second without
// a break, the button takes no keyboard focus (Tab and Backtab pass it by,
// so no blank can press it); the mouse reaches it at any time. Each time
// the window stops being active the wait starts again, and a focus the
// button had goes to fallback. Return never presses it (no auto-default),
// and it should answer to no mnemonic.
class KeyboardDelay : public QObject
{
    Q_OBJECT
public:
    // The guard lives as long as the button.
    static void guard(QAbstractButton *button, QWidget *fallback);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardDelay(QAbstractButton *button, QWidget *fallback);
    void lock();
    void unlock();

    QAbstractButton *m_button;
    QPointer<QWidget> m_fallback;
    QPointer<QWidget> m_window;
    Qt::FocusPolicy m_policy;
    QTimer m_wait;
};

#endif
