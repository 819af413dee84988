/*
 * Stamps notices with a time and delivers them in the GUI thread, first to the hook, then to the
 * window. From another thread, show() passes a copy to a worker living in the GUI thread, whose
 * slot calls show() again and so takes the direct path.
 */
#include "database/message.h"

#include "database/clock.h"

#include <QCoreApplication>
#include <QThread>

namespace {
std::function<void(const MESSAGE &)> s_hook;
void (*s_window)(const MESSAGE &) = nullptr;
} // namespace

void MESSAGE::setShowHook(std::function<void(const MESSAGE &)> hook)
{
    s_hook = std::move(hook);
}

void MESSAGE::setWindow(void (*window)(const MESSAGE &))
{
    s_window = window;
}

void MESSAGE::registerMetaType()
{
    qRegisterMetaType<MESSAGE>("MESSAGE");
}

MESSAGE::MESSAGE() : m_time(Clock::now()) { }

MESSAGE::MESSAGE(const QString &title) : m_time(Clock::now()), m_title(title) { }

MESSAGE::MESSAGE(const QString &title, const QString &text)
    : m_time(Clock::now()), m_text(text), m_title(title)
{
}

MESSAGE::MESSAGE(const QDateTime &time) : m_time(time) { }

MESSAGE::MESSAGE(const QDateTime &time, const QString &title) : m_time(time), m_title(title) { }

MESSAGE::MESSAGE(const QDateTime &time, const QString &title, const QString &text)
    : m_time(time), m_text(text), m_title(title)
{
}

MESSAGE MESSAGE::plain(const QString &title, const QString &text)
{
    MESSAGE message(title, text);
    message.m_format = Qt::PlainText;
    return message;
}

void MESSAGE::show(const MESSAGE &message)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no GUI thread to deliver to, so the message is
    // dropped.
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        if (s_hook)
            s_hook(message);
        if (s_window)
            s_window(message);
        return;
    }
    // A queued connection copies its argument by meta-type, so the type is registered before
    // connecting.
    registerMetaType();
    auto *worker = new MESSAGE_worker;
    QObject::connect(
        worker, &MESSAGE_worker::sigAddEvent, worker, &MESSAGE_worker::slotAddEvent, Qt::QueuedConnection);
    // Moved before the emit, because the queued call is posted to the thread the worker lives in
    // then.
    worker->moveToThread(app->thread());
    emit worker->sigAddEvent(message);
}

void MESSAGE_worker::slotAddEvent(MESSAGE e)
{
    MESSAGE::show(e);
    deleteLater();
}
