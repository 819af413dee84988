#include "widgets/desktopopener.h"

#include "database/message.h"
#include "database/request.h"
#include "database/wholefile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace {

DesktopOpener::Question &desktopQuestion()
{
    static DesktopOpener::Question ask;
    return ask;
}

// How much of a local file is read to tell whether the desktop would run
// it: a desktop entry names itself in its first lines.
const qint64 kProgramProbe = 64 * 1024;

// Anything at all under that name, a link that leads nowhere included.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

void DesktopOpener::setQuestion(const Question &ask)
{
    desktopQuestion() = ask;
}

void DesktopOpener::install()
{
    REQUEST::setAttachmentOpener([](const QString &name, const QByteArray &bytes) { open(name, bytes); });
}

bool DesktopOpener::isProgram(const QString &name, const QByteArray &bytes)
{
    static const QStringList suffixes
        = { QStringLiteral("desktop"), QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
              QStringLiteral("cmd"), QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("py"),
              QStringLiteral("pl"), QStringLiteral("jar"), QStringLiteral("msi"), QStringLiteral("vbs"),
              QStringLiteral("ps1"), QStringLiteral("run"), QStringLiteral("appimage"), QStringLiteral("scr"),
              QStringLiteral("jnlp"), QStringLiteral("flatpakref"), QStringLiteral("flatpakrepo") };
    const QString suffix = QFileInfo(name.trimmed()).suffix().toLower();
    return suffixes.contains(suffix) || bytes.startsWith("#!")
        || bytes.startsWith("\x7f"
                            "ELF")
        || bytes.startsWith("MZ") || bytes.contains("[Desktop Entry]");
}

bool DesktopOpener::open(const QString &name, const QByteArray &bytes, QWidget *parent)
{
    QString bare = REQUEST::safeFileName(name);
    if (bare.isEmpty())
        bare = QStringLiteral("attachment");
    if (isProgram(bare, bytes) && !mayRun(bare, parent))
        return false;
    const QString folder = REQUEST::attachmentFolder();
    if (folder.isEmpty()) {
        MESSAGE::show(
            MESSAGE::plain(tr("File not written"), tr("There is no private folder to open files from.")));
        return false;
    }
    // A viewer may still show the file of an earlier opening under the
    // same name (another "contract.pdf", or the same one again): it is
    // never replaced. Such an opening gets a fresh private folder of its
    // own, so that the viewer still shows the readable name.
    QString path = folder + QLatin1Char('/') + bare;
    if (!entryExists(path)) {
        if (!WholeFile::writeOrTell(path, bytes))
            return false;
    } else {
        QTemporaryDir own(folder + QStringLiteral("/XXXXXX"));
        if (!own.isValid()) {
            WholeFile::tellNotWritten(path, own.errorString());
            return false;
        }
        path = own.filePath(bare);
        if (!WholeFile::writeOrTell(path, bytes))
            return false;
        own.setAutoRemove(false);
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}

bool DesktopOpener::openLink(const QUrl &link, QWidget *parent)
{
    if (!link.isValid() || link.isEmpty())
        return false;
    if (!link.isLocalFile())
        return QDesktopServices::openUrl(link);
    const QFileInfo info(link.toLocalFile());
    if (info.isFile()) {
        // Only the head of the file, and only of a plain one: a FIFO or a
        // device named by a link is never read.
        QFile file(info.absoluteFilePath());
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(kProgramProbe) : QByteArray();
        if ((info.isExecutable() || isProgram(info.fileName(), head)) && !mayRun(info.fileName(), parent))
            return false;
    } else if (!info.isDir()) {
        MESSAGE::show(MESSAGE::plain(tr("File not opened"),
            tr("The link names \"%1\", which is not a file that can be opened.")
                .arg(QDir::toNativeSeparators(info.filePath()))));
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool DesktopOpener::mayRun(const QString &name, QWidget *parent)
{
    const Question &ask = desktopQuestion();
    return ask
        && ask(parent, tr("Open attachment"),
            tr("The attachment %1 is a program or a desktop entry. Opening it may run it.\n\n"
               "Open it anyway?")
                .arg(name),
            DialogAnswerer::NoByDefault);
}
