/*
 * Gives the process a tiny disk of its own by mounting a tmpfs in a private mount namespace, and
 * fills it on request. The filler relies on the folder that a successful mount leaves behind.
 */
#include "smalldisk.h"

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
QString s_folder;
}

bool SmallDisk::mount()
{
    if (!s_folder.isEmpty())
        return true;
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
        return false;
    // A new namespace can still share mount events with the old one; making the whole tree private
    // keeps the tmpfs out of it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const QByteArray base = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    QByteArray folder = base + "/orvi-small-disk-XXXXXX";
    if (!mkdtemp(folder.data()))
        return false;
    if (::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") != 0)
        return false;
    // Set after the last step that can fail, so a folder that is not empty means a mounted disk.
    s_folder = QString::fromLocal8Bit(folder);
    return true;
}

QString SmallDisk::folder()
{
    return s_folder;
}

SmallDisk::Filler::Filler() : m_path(s_folder + QStringLiteral("/filler"))
{
    QFile file(m_path);
    if (s_folder.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray chunk(4096, 'x');
    // Unbuffered writes show a full disk at once as a short or failed write.
    while (file.write(chunk) == chunk.size()) { }
    // The last pages, smaller than a chunk.
    while (file.write("x", 1) == 1) { }
}

SmallDisk::Filler::~Filler()
{
    if (!s_folder.isEmpty())
        QFile::remove(m_path);
}
