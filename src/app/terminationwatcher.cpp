/*
 * Turns SIGTERM into an orderly end of the event loop. The signal handler writes a byte to a
 * socket pair, the notifier wakes on the other end, and slotTerminated() quits from normal code.
 * The sockets are shared by the whole process, so only one watcher may exist at a time.
 */
#include "app/terminationwatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to [1]; the event loop reads [0].
int s_sockets[2] = { -1, -1 };

void onTerminate(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler.
    const ssize_t written = ::write(s_sockets[1], &byte, 1);
    (void)written;
}

} // namespace

TerminationWatcher::TerminationWatcher(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_sockets) != 0)
        return;
    m_notifier = new QSocketNotifier(s_sockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatcher::slotTerminated);
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, when the sockets the handler writes to exist.
    sigaction(SIGTERM, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    if (!m_notifier)
        return;
    // The default action comes back before the sockets close, so the handler cannot write to a
    // closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    delete m_notifier;
    ::close(s_sockets[0]);
    ::close(s_sockets[1]);
    s_sockets[0] = s_sockets[1] = -1;
}

void TerminationWatcher::slotTerminated()
{
    char byte;
    // Takes the byte out, as the notifier would otherwise fire again.
    const ssize_t read = ::read(s_sockets[0], &byte, 1);
    (void)read;
    QCoreApplication::quit();
}
