/*
 * Turns database entries and URLs into what a replication needs: the partner's URL, the JSON body,
 * texts without the password and the remembered consent to an unencrypted login. Entries are
 * variant maps. fromEntry() reads one and url() assembles it, encoding each part; endpoint() later
 * decodes the login again for the JSON form. The consent methods share one settings list, whose
 * items addressOf() builds through the same url(), so an entry gives the same key each time it is
 * looked up.
 */
#include "admin/partner_url.h"

#include "database/globals.h"
#include "database/msettings.h"

#include <QHostAddress>

namespace {

// Holds a string list of addressOf() results. The address is the whole record: being in the list
// means accepted.
const QString kPlainLoginKey = QStringLiteral("replication/plain-login-accepted");

// No password goes in, so an entry whose password alone changes still gives the same key. A change
// of scheme, host, port, database or user gives another key, and the question is asked again.
QString addressOf(const QVariantMap &entry)
{
    // The key keeps its encoded form: answers kept earlier stay found.
    return PARTNER_URL::url(entry.value(QStringLiteral("ssl")).toBool(),
        entry.value(QStringLiteral("hostname")).toString(), entry.value(QStringLiteral("port")).toInt(),
        entry.value(QStringLiteral("database")).toString(), entry.value(QStringLiteral("user")).toString(),
        QString())
        .toString(QUrl::RemovePassword | QUrl::FullyEncoded);
}

} // namespace

// A password without a user is dropped. A database "a/b" becomes the path "/a%2Fb", which stays
// one segment.
QUrl PARTNER_URL::url(bool ssl, const QString &hostname, int port, const QString &database,
    const QString &user, const QString &password)
{
    QUrl url;
    url.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(hostname);
    url.setPort(port);
    // The database name is one path segment: a "/" in it is data.
    url.setPath(
        QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(database)), QUrl::TolerantMode);
    if (!user.isEmpty()) {
        // Every reserved character is encoded, ":" in the password too:
        // servers differ on which colon ends the user name.
        url.setUserName(QString::fromLatin1(QUrl::toPercentEncoding(user)), QUrl::StrictMode);
        // Strict mode expects text that is already encoded. "50%" goes in as "50%25" and reads
        // back as "50%"; unencoded, its bare "%" would be invalid.
        url.setPassword(QString::fromLatin1(QUrl::toPercentEncoding(password)), QUrl::StrictMode);
    }
    return url;
}

// The lookup uses host, port, database and field, but neither user nor SSL. The entry's own value
// goes along as the last argument.
QString PARTNER_URL::entryPassword(const QVariantMap &entry, const QString &field)
{
    return MSettings::readPassword(entry.value(QStringLiteral("hostname")).toString(),
        entry.value(QStringLiteral("port")).toInt(), entry.value(QStringLiteral("database")).toString(),
        field, entry.value(field).toString());
}

// The password is looked up only when the entry has a user, since url() would drop it otherwise.
QUrl PARTNER_URL::fromEntry(const QVariantMap &entry)
{
    const QString user = entry.value(QStringLiteral("user")).toString();
    return url(entry.value(QStringLiteral("ssl")).toBool(),
        entry.value(QStringLiteral("hostname")).toString(), entry.value(QStringLiteral("port")).toInt(),
        entry.value(QStringLiteral("database")).toString(), user,
        user.isEmpty() ? QString() : entryPassword(entry, QStringLiteral("password")));
}

// The password is still in this text, so it belongs in a request, not in a message.
QString PARTNER_URL::text(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

QString PARTNER_URL::displayText(const QUrl &url)
{
    // Decoded as the user typed it: "Łukasz@firma", not "%C5%81ukasz%40firma".
    // The text is read, never parsed again.
    QString text = url.scheme() + QStringLiteral("://");
    const QString user = url.userName(QUrl::FullyDecoded);
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    text += url.host(QUrl::FullyDecoded);
    // QUrl reports -1 when the URL names no port.
    if (url.port() != -1)
        text += QLatin1Char(':') + QString::number(url.port());
    return text + url.path(QUrl::FullyDecoded);
}

QString PARTNER_URL::hidePassword(const QString &text, const QUrl &url)
{
    QString result = text;
    const QString plain = url.password(QUrl::FullyDecoded);
    if (plain.isEmpty())
        return result;
    // The encoded form goes first. With the password "p%", replacing the plain form first would
    // turn "p%25" into "*****25" and leave a piece behind.
    for (const QString &form :
        { url.password(QUrl::FullyEncoded), url.password(QUrl::PrettyDecoded), plain }) {
        // An empty search text would match at every position and fill the message with asterisks.
        if (!form.isEmpty())
            result.replace(form, QStringLiteral("*****"));
    }
    return result;
}

// The sides are variants because each may be a map or a string; shownBody() tells the two apart by
// that type.
QVariantMap PARTNER_URL::replicationBody(const QVariant &source, const QVariant &target)
{
    QVariantMap body;
    body.insert(QStringLiteral("source"), source);
    body.insert(QStringLiteral("target"), target);
    body.insert(QStringLiteral("selector"), designsLeftOut());
    return body;
}

QVariantMap PARTNER_URL::designsLeftOut()
{
    // "order-17" matches and is copied, "_design/sales" does not. The "^" is needed: without it
    // the pattern would match "_design/sales" from its second character on.
    const QVariantMap id { { QStringLiteral("$regex"), QStringLiteral("^(?!_design/)") } };
    return QVariantMap { { QStringLiteral("_id"), id } };
}

// The login is decoded because JSON carries it as plain text: "a%3Ab" in the URL becomes "a:b"
// here. A URL without a user gets no "auth" at all.
QVariantMap PARTNER_URL::endpoint(const QUrl &url)
{
    QVariantMap endpoint;
    endpoint.insert(QStringLiteral("url"), url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded));
    const QString user = url.userName(QUrl::FullyDecoded);
    if (!user.isEmpty()) {
        const QVariantMap basic { { QStringLiteral("username"), user },
            { QStringLiteral("password"), url.password(QUrl::FullyDecoded) } };
        endpoint.insert(QStringLiteral("auth"), QVariantMap { { QStringLiteral("basic"), basic } });
    }
    return endpoint;
}

// An error that reads as a whole number, such as "500", counts as a refusal of the form;
// "unauthorized" does not. An empty answer gives false too, so the caller reports it instead of
// sending the fallback.
bool PARTNER_URL::refusedEndpointForm(const QVariantMap &answer)
{
    const QString error = answer.value(QStringLiteral("error")).toString();
    if (error.isEmpty())
        return false;
    bool number = false;
    error.toInt(&number);
    return number || error == QLatin1String("bad_request");
}

QVariantMap PARTNER_URL::shownBody(const QVariantMap &body)
{
    QVariantMap shown = body;
    for (const QString &side : { QStringLiteral("source"), QStringLiteral("target") }) {
        const QVariant value = body.value(side);
        if (value.userType() == QMetaType::QVariantMap) {
            // toMap() returns copies, so the masked password has to be put back level by level:
            // basic into auth, auth into endpoint, endpoint into shown.
            QVariantMap endpoint = value.toMap();
            QVariantMap auth = endpoint.value(QStringLiteral("auth")).toMap();
            QVariantMap basic = auth.value(QStringLiteral("basic")).toMap();
            if (basic.contains(QStringLiteral("password"))) {
                basic.insert(QStringLiteral("password"), QStringLiteral("*****"));
                auth.insert(QStringLiteral("basic"), basic);
                endpoint.insert(QStringLiteral("auth"), auth);
            }
            shown.insert(side, endpoint);
        } else {
            // A bare database name parses as a URL without a password and stays as it is.
            const QUrl url(value.toString());
            if (url.isValid() && !url.password().isEmpty())
                shown.insert(side, hidePassword(value.toString(), url));
        }
    }
    return shown;
}

bool PARTNER_URL::isLoopback(const QString &hostname)
{
    return orvi::isLoopbackHost(hostname);
}

bool PARTNER_URL::sendsLoginInClear(const QUrl &url)
{
    // Any scheme other than "https" counts as unencrypted.
    return !url.userName().isEmpty() && url.scheme() != QLatin1String("https") && !isLoopback(url.host());
}

QString PARTNER_URL::entryText(const QVariantMap &entry)
{
    return QStringLiteral("%1:%2/%3")
        .arg(entry.value(QStringLiteral("hostname")).toString())
        .arg(entry.value(QStringLiteral("port")).toInt())
        .arg(entry.value(QStringLiteral("database")).toString());
}

bool PARTNER_URL::plainLoginAccepted(const QVariantMap &entry)
{
    return MSettings::instance()->value(kPlainLoginKey).toStringList().contains(addressOf(entry));
}

void PARTNER_URL::acceptPlainLogin(const QVariantMap &entry)
{
    MSettings *settings = MSettings::instance();
    QStringList accepted = settings->value(kPlainLoginKey).toStringList();
    const QString address = addressOf(entry);
    // Keeps each address in the list once and saves a needless write.
    if (accepted.contains(address))
        return;
    accepted.append(address);
    settings->setValue(kPlainLoginKey, accepted);
    settings->sync();
}

// The key is computed from the entry given, so after an edit pass the entry as it was before; the
// new values would give a different address.
void PARTNER_URL::forgetPlainLogin(const QVariantMap &entry)
{
    MSettings *settings = MSettings::instance();
    QStringList accepted = settings->value(kPlainLoginKey).toStringList();
    if (accepted.removeAll(addressOf(entry)) == 0)
        return;
    // The last address takes the settings key with it, so no empty list stays behind.
    if (accepted.isEmpty())
        settings->remove(kPlainLoginKey);
    else
        settings->setValue(kPlainLoginKey, accepted);
}

bool PARTNER_URL::sameConnection(const QVariantMap &a, const QVariantMap &b)
{
    return a.value(QStringLiteral("hostname")).toString() == b.value(QStringLiteral("hostname")).toString()
        && a.value(QStringLiteral("port")).toInt() == b.value(QStringLiteral("port")).toInt()
        && a.value(QStringLiteral("database")).toString() == b.value(QStringLiteral("database")).toString()
        && a.value(QStringLiteral("ssl")).toBool() == b.value(QStringLiteral("ssl")).toBool();
}
