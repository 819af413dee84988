/*
 * Runs outside programs for the export tests and takes the place of the desktop's opener. The
 * process helpers wait with a time limit and turn failure into a value the caller can test, and
 * odtText() chains two run() calls inside a temporary folder. DesktopStub registers itself for
 * file URLs, which is state of the whole process and lasts until remove() or the destructor.
 */
#include "exportfixture.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace ExportTest {

QByteArray python(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(
        QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral("-c"), program } + arguments);
    // The wait also fails when the program could not be started, so a missing interpreter ends
    // here too.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << process.readAllStandardError();
        return QByteArray();
    }
    QByteArray out = process.readAllStandardOutput();
    // Callers tell failure by a null array, so a run that succeeded without printing must give an
    // empty array that is not null.
    if (out.isNull())
        out = QByteArray("");
    return out;
}

QString missingReader(const QString &module)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        return QStringLiteral("%1 is not installed (tools/install.sh installs it)").arg(python);
    QProcess process;
    process.start(python, { QStringLiteral("-c"), QStringLiteral("import ") + module });
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        return QString();
    return QStringLiteral(
        "the Python module %1 is not installed (python3-%1, which tools/install.sh installs)")
        .arg(module);
}

int run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Not started, timed out and crashed all give -1; on this path output is left untouched.
    if (!process.waitForFinished(180000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

DesktopStub::DesktopStub()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

DesktopStub::~DesktopStub()
{
    // The handler points at this object, so it must not outlive it; after an earlier remove() this
    // changes nothing.
    remove();
}

void DesktopStub::open(const QUrl &url)
{
    m_calls.append(url.toLocalFile());
}

void DesktopStub::remove()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

QString odtText(const QString &odtPath)
{
    QTemporaryDir out;
    // A profile of its own keeps the conversion apart from a LibreOffice the user has running.
    const QString profile = QUrl::fromLocalFile(out.path() + QStringLiteral("/profile")).toString();
    QByteArray log;
    const int code = run(QStringLiteral("/usr/bin/soffice"),
        { QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
            QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), out.path(),
            odtPath },
        &log);
    // Only the last suffix is replaced: out.txt.odt becomes out.txt.pdf.
    const QString pdf
        = out.path() + QLatin1Char('/') + QFileInfo(odtPath).completeBaseName() + QStringLiteral(".pdf");
    if (code != 0 || !QFile::exists(pdf)) {
        qWarning().noquote() << "conversion failed:" << log;
        return QString();
    }
    QByteArray text;
    if (run(QStringLiteral("/usr/bin/pdftotext"), { pdf, QStringLiteral("-") }, &text) != 0)
        return QString();
    return QString::fromUtf8(text);
}

} // namespace ExportTest
