#include "widgets/keyboarddelay.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>

namespace {

// Long enough that keys typed for another window have gone by, short
// enough not to keep a user who reads the window waiting.
const int kDelay = 1000;

} // namespace

void KeyboardDelay::guard(QAbstractButton *button, QWidget *fallback)
{
    new KeyboardDelay(button, fallback);
}

KeyboardDelay::KeyboardDelay(QAbstractButton *button, QWidget *fallback)
    : QObject(button)
    , m_button(button)
    , m_fallback(fallback)
    , m_window(button->window())
    , m_policy(button->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : button->focusPolicy())
{
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setAutoDefault(false);
    m_wait.setSingleShot(true);
    m_wait.setInterval(kDelay);
    connect(&m_wait, &QTimer::timeout, this, &KeyboardDelay::unlock);
    lock();
    m_window->installEventFilter(this);
    if (m_window->isActiveWindow())
        m_wait.start();
}

bool KeyboardDelay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            m_wait.start();
            break;
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            lock();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardDelay::lock()
{
    m_wait.stop();
    m_button->setFocusPolicy(Qt::NoFocus);
    // A window that is active again gives the focus back to the widget that
    // had it last.
    if (m_button->hasFocus() || (m_window && m_window->focusWidget() == m_button)) {
        if (m_fallback)
            m_fallback->setFocus(Qt::OtherFocusReason);
        else
            m_button->clearFocus();
    }
}

void KeyboardDelay::unlock()
{
    m_button->setFocusPolicy(m_policy);
}
