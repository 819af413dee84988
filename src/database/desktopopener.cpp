/*
 * Writes an attachment's bytes under a cleaned name into the attachment folder and hands the file
 * to the desktop. Content that looks like a program first goes to the callback installed through
 * setQuestion(). Without a callback, or when it declines, open() returns false before anything is
 * written.
 */
#include "database/desktopopener.h"

#include "database/message.h"
#include "database/request.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>

namespace {

DesktopOpener::Question &desktopQuestion()
{
    // Built on first use, so setQuestion() works at any point of the start-up; it starts empty,
    // which open() takes as a refusal.
    static DesktopOpener::Question ask;
    return ask;
}

} // namespace

void DesktopOpener::setQuestion(const Question &ask)
{
    desktopQuestion() = ask;
}

bool DesktopOpener::isProgram(const QString &name, const QByteArray &bytes)
{
    static const QStringList suffixes = { QStringLiteral("desktop"), QStringLiteral("exe"),
        QStringLiteral("com"), QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("sh"),
        QStringLiteral("bash"), QStringLiteral("py"), QStringLiteral("pl"), QStringLiteral("jar"),
        QStringLiteral("msi"), QStringLiteral("vbs"), QStringLiteral("ps1"), QStringLiteral("run"),
        QStringLiteral("appimage"), QStringLiteral("scr") };
    // Only the last suffix counts: "Report.pdf.EXE " gives "exe".
    const QString suffix = QFileInfo(name.trimmed()).suffix().toLower();
    // The bytes are checked too, so a script named "notes.txt" that starts with "#!" still counts.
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
    if (isProgram(bare, bytes)) {
        const Question &ask = desktopQuestion();
        if (!ask
            || !ask(parent, tr("Open attachment"),
                tr("The attachment %1 is a program or a desktop entry. Opening it may run it.\n\n"
                   "Open it anyway?")
                    .arg(bare)))
            return false;
    }
    const QString folder = REQUEST::attachmentFolder();
    if (folder.isEmpty()) {
        MESSAGE::show(
            MESSAGE::plain(tr("File not written"), tr("There is no private folder to open files from.")));
        return false;
    }
    const QString path = folder + QLatin1Char('/') + bare;
    // QSaveFile replaces the target only at commit(), so a failed write leaves an earlier file of
    // that name whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        MESSAGE::show(MESSAGE::plain(tr("File not written"),
            tr("The file \"%1\" could not be written.\n\n%2")
                .arg(QDir::toNativeSeparators(path), file.errorString())));
        return false;
    }
    // The file must be committed before this, since the application reads it by path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}
