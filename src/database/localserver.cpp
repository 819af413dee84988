#include "database/localserver.h"

#include "database/msettings.h"

#include <QVariantList>
#include <QVariantMap>

QString LOCAL_SERVER::administrator()
{
    return QStringLiteral("admin");
}

QString LOCAL_SERVER::administratorPassword(const QString &hostname, int port)
{
    return MSettings::readPassword(hostname, port, QString(), QStringLiteral("srvadmpassword"), QString());
}

void LOCAL_SERVER::adoptForWorkingDatabase()
{
    MSettings *settings = MSettings::instance();
    const QString hostname = settings->value(QStringLiteral("db/hostname")).toString();
    const int port = settings->value(QStringLiteral("db/port")).toInt();
    const QString database = settings->value(QStringLiteral("db/dbname")).toString();
    if (hostname.isEmpty() || port == 0)
        return;
    const QString password = administratorPassword(hostname, port);
    if (password.isEmpty())
        return;
    const QString name = administrator();

    QStringList adopted; // the user fields now holding the administrator
    for (const auto &[userField, passwordField] :
        { std::pair<QString, QString>(QStringLiteral("user"), QStringLiteral("password")),
            std::pair<QString, QString>(QStringLiteral("srvadmuser"), QStringLiteral("srvadmpassword")) }) {
        const QString user = settings->value(QStringLiteral("db/") + userField).toString();
        if (!user.isEmpty() && user != name)
            continue;
        const QString stored = MSettings::readPassword(hostname, port, database, passwordField,
            settings->value(QStringLiteral("db/") + passwordField).toString());
        if (user == name && stored == password)
            continue;
        if (!MSettings::writePassword(hostname, port, database, passwordField, password))
            continue;
        settings->setValue(QStringLiteral("db/") + userField, name);
        adopted.append(userField);
    }
    if (adopted.isEmpty())
        return;

    QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
    for (QVariant &item : entries) {
        QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("flag")).toString() != QLatin1String("local")
            || entry.value(QStringLiteral("hostname")).toString() != hostname
            || entry.value(QStringLiteral("port")).toInt() != port
            || entry.value(QStringLiteral("database")).toString() != database)
            continue;
        for (const QString &field : qAsConst(adopted))
            entry.insert(field, name);
        item = entry;
    }
    settings->setValue(QStringLiteral("db/databases"), entries);
    settings->sync();
}
