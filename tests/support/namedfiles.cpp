/*
 * Tells which of three files were opened, and builds the HTML that names them. setUp() has to
 * succeed first: it makes the files, sets the kernel's watches and starts a thread that frees
 * readers of the FIFO. Opens then wait in two event queues and a counter shared with that thread,
 * until opened() gathers them into a list of paths.
 */
#include "namedfiles.h"

#include <QFile>
#include <QImage>
#include <QSet>

#include <chrono>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the HTML and the list from opened() the same fixed order, as a QSet has none.
const NamedFiles::Target kTargets[] = { NamedFiles::Probe, NamedFiles::Fifo, NamedFiles::Zero };

QString namingHtml(NamedFiles::Form form, const QString &name)
{
    switch (form) {
    case NamedFiles::CssUrl:
        return QStringLiteral("<p style=\"background-image:url(%1)\">Styled</p>").arg(name);
    case NamedFiles::TdBackground:
        return QStringLiteral("<table><tr><td background=\"%1\">Cell</td></tr></table>").arg(name);
    case NamedFiles::ImgSrc:
        break;
    }
    return QStringLiteral("<p><img src=\"%1\"> Picture</p>").arg(name);
}

} // namespace

NamedFiles::~NamedFiles()
{
    // The thread reads members of this object, so it must end before they go; destroying a
    // std::thread that is still joinable would end the program. It is not joinable when setUp()
    // failed or never ran.
    m_stop = true;
    if (m_guard.joinable())
        m_guard.join();
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_zeroWatch >= 0)
        ::close(m_zeroWatch);
}

bool NamedFiles::setUp()
{
    if (!m_folder.isValid())
        return false;
    m_probe = m_folder.filePath(QStringLiteral("probe.png"));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    if (!picture.save(m_probe, "PNG"))
        return false;
    m_fifo = m_folder.filePath(QStringLiteral("fifo"));
    if (::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) != 0)
        return false;
    // Without IN_NONBLOCK the last read in opened() would wait for a further event instead of
    // ending its loop.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return false;
    // /dev/zero is opened by every other process of the machine as well:
    // its opens are counted by fanotify, which tells whose open it was.
    // The probe and the FIFO are this test's own, inotify counts those.
    m_zeroWatch = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (m_zeroWatch < 0
        || ::fanotify_mark(
               m_zeroWatch, FAN_MARK_ADD, FAN_OPEN, AT_FDCWD, QFile::encodeName(path(Zero)).constData())
            != 0)
        return false;
    // Watched only now, so that writing the picture above is not counted as an open.
    for (Target target : { Probe, Fifo }) {
        const int watch
            = ::inotify_add_watch(m_inotify, QFile::encodeName(path(target)).constData(), IN_OPEN);
        if (watch < 0)
            return false;
        m_watches.insert(watch, target);
    }
    m_guard = std::thread([this] {
        const QByteArray fifo = QFile::encodeName(m_fifo);
        while (!m_stop) {
            // Only succeeds while someone has it open to read.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // The open releases a reader waiting in its own open(), and the close then gives it
            // the end of the file. One reader may be met in several rounds, so the count only
            // tells none from some.
            if (fd >= 0) {
                ++m_fifoReaders;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    return true;
}

QString NamedFiles::path(Target target) const
{
    switch (target) {
    case Probe:
        return m_probe;
    case Fifo:
        return m_fifo;
    case Zero:
        break;
    }
    return QStringLiteral("/dev/zero");
}

void NamedFiles::reset()
{
    // Called for its side effect: reading takes the events out of both queues.
    opened();
    m_fifoReaders = 0;
}

QStringList NamedFiles::opened()
{
    QSet<Target> seen;
    // The events are read in place as structs, so the buffer needs their alignment.
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        // An empty queue gives -1 here, which is the usual way out of the loop.
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + i);
            if (m_watches.contains(event->wd))
                seen.insert(m_watches.value(event->wd));
            // Events vary in length: the 16 bytes of the struct plus len for a name. A watched
            // file itself brings no name, so two events lie at 0 and 16 and the loop ends at 32.
            i += ssize_t(sizeof(struct inotify_event)) + event->len;
        }
    }
    if (m_fifoReaders > 0)
        seen.insert(Fifo);
    if (zeroOpenedHere())
        seen.insert(Zero);
    QStringList names;
    for (Target target : kTargets) {
        if (seen.contains(target))
            names.append(path(target));
    }
    return names;
}

bool NamedFiles::zeroOpenedHere()
{
    // Reading goes on after a hit, because events left in the queue would be told by the next
    // call.
    bool here = false;
    alignas(struct fanotify_event_metadata) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_zeroWatch, buffer, sizeof buffer);
        if (n <= 0)
            break;
        const auto *event = reinterpret_cast<const struct fanotify_event_metadata *>(buffer);
        ssize_t left = n;
        // FAN_EVENT_OK checks that a whole event is left, and FAN_EVENT_NEXT lowers left by the
        // length of the one just handled.
        while (FAN_EVENT_OK(event, left)) {
            // An unprivileged listener learns no other process's id (0);
            // a privileged one learns every id.
            if (event->pid == ::getpid())
                here = true;
            // With FAN_REPORT_FID events carry no descriptor and fd is negative; one that did come
            // would be ours to close.
            if (event->fd >= 0)
                ::close(event->fd);
            event = FAN_EVENT_NEXT(event, left);
        }
    }
    return here;
}

QString NamedFiles::html(Form form) const
{
    QString html = QStringLiteral("<p>Shared words</p>");
    for (Target target : kTargets)
        html += namingHtml(form, path(target));
    return html;
}

QString NamedFiles::withoutNames()
{
    // Has the words of each form in namingHtml() once, so a change of the words there belongs here
    // too.
    return QStringLiteral(
        "<p>Shared words</p><p>Styled</p><table><tr><td>Cell</td></tr></table><p>Picture</p>");
}
