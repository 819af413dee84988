#include "keyring.h"

#include <QProcess>
#include <QStringList>

namespace TestSupport {

// The Secret Service is reached through secret-tool, outside the process:
// QtKeychain must only ever be used from the one thread MSettings keeps for
// it, and the tests want to see what any other client would see.
namespace {
QStringList keychainAttributes(const QString &key)
{
    // The attributes under which QtKeychain keeps the program's passwords.
    return { QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"), QStringLiteral("server"),
        QStringLiteral("orvi"), QStringLiteral("user"), key };
}
} // namespace

QString storedPassword(const QString &key, bool *found)
{
    QProcess search;
    search.start(QStringLiteral("secret-tool"),
        QStringList { QStringLiteral("search"), QStringLiteral("--all") } + keychainAttributes(key));
    const bool exists = search.waitForFinished(30000) && search.readAllStandardOutput().contains("secret =");
    if (found)
        *found = exists;
    if (!exists)
        return QString();
    QProcess lookup;
    lookup.start(
        QStringLiteral("secret-tool"), QStringList { QStringLiteral("lookup") } + keychainAttributes(key));
    lookup.waitForFinished(30000);
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

bool storePasswordDirectly(const QString &key, const QString &password)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        QStringList { QStringLiteral("store"), QStringLiteral("--label=orvi") } + keychainAttributes(key)
            + QStringList { QStringLiteral("type"), QStringLiteral("plaintext") });
    if (!tool.waitForStarted(30000))
        return false;
    tool.write(password.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace TestSupport
