#include "wizard/initwizard_url.h"

QUrl INITWIZARD_url::databaseUrl(const QVariantMap &entry)
{
    QUrl url;
    url.setScheme(
        entry.value(QStringLiteral("ssl")).toBool() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(entry.value(QStringLiteral("hostname")).toString().trimmed());
    url.setPort(entry.value(QStringLiteral("port")).toInt());
    // The database name is one path segment: a "/" in it stays part of the
    // name, as the server expects it.
    url.setPath(QLatin1Char('/')
            + QString::fromLatin1(
                QUrl::toPercentEncoding(entry.value(QStringLiteral("database")).toString())),
        QUrl::StrictMode);
    const QString user = entry.value(QStringLiteral("user")).toString();
    const QString password = entry.value(QStringLiteral("password")).toString();
    if (!user.isEmpty() || !password.isEmpty()) {
        url.setUserName(user, QUrl::DecodedMode);
        if (!password.isEmpty())
            url.setPassword(password, QUrl::DecodedMode);
    }
    return url;
}
