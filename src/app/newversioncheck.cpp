/*
 * Asks a configured https address whether a newer version exists and shows a notice if so. The
 * constructor sends the running version, provided the settings allow it, and slotDataReceived()
 * passes the answer through isNewer() before showNotice() builds the text. The caller gets no
 * result: the object works on its own, deletes itself after two minutes and takes its request
 * along.
 */
#include "app/newversioncheck.h"

#include "app/logging.h"
#include "database/clock.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"

#include <QLoggingCategory>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The three numbers of "major.minor.patch" (a part that is no number counts
// as 0); false when the text has not exactly three parts.
bool versionParts(const QString &version, int parts[3])
{
    const QStringList split = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (split.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        parts[i] = split.at(i).toInt();
    return true;
}

} // namespace

NEWVERSIONCHECK::NEWVERSIONCHECK(QObject *parent, const QList<QSslCertificate> &authorities) : QObject(parent)
{
    // Set before the early returns, so that an object that asks nothing also goes away; it must
    // therefore be created with new. The two minutes outlast the request's timeout of 30 seconds.
    QTimer::singleShot(120000, this, &QObject::deleteLater);
    if (!checkEnabled())
        return;
    const QString address
        = MSettings::instance()->value(QStringLiteral("general/update-url")).toString().trimmed();
    if (address.isEmpty())
        return;
    const QUrl endpoint(address, QUrl::StrictMode);
    // Any other scheme ends the check with a debug line only; the user is told nothing.
    if (!endpoint.isValid() || endpoint.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || endpoint.host().isEmpty()) {
        qCDebug(lcApp) << "no version query: the update address is not an https address" << address;
        return;
    }

    // Database name, user and password are emptied below, so that the query carries no database
    // login to the update server.
    m_request = new REQUEST(this);
    m_request->scheme = QStringLiteral("https");
    m_request->hostname = endpoint.host();
    // An address without a port gets 443.
    m_request->port = endpoint.port(443);
    m_request->dbname.clear();
    m_request->user.clear();
    m_request->password.clear();
    m_request->timeout = 30000;
    m_request->silent = true;
    m_request->synchronous = false;
    m_request->caching = false;
    m_request->caCertificates = authorities;
    // The update server is no database: its refusals and broken answers are
    // no concern of the user.
    m_request->checkUnauthorized = false;
    m_request->reportUnparsable = false;
    // Connected before post(), which does not wait for the answer; the signal is the only way it
    // comes back.
    connect(m_request, &REQUEST::data, this, &NEWVERSIONCHECK::slotDataReceived);

    QVariantMap body;
    body.insert(QStringLiteral("version"), runningVersion());
    QString path = endpoint.path(QUrl::FullyDecoded);
    // The path is handed over without its leading slashes, "/api/check" as "api/check". The query
    // is not part of path() and is passed separately.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    m_request->post(path.toUtf8(), body, QUrlQuery(endpoint).queryItems(QUrl::FullyDecoded));
}

NEWVERSIONCHECK::~NEWVERSIONCHECK() = default;

QString NEWVERSIONCHECK::runningVersion()
{
    return QStringLiteral(ORVI_VERSION);
}

bool NEWVERSIONCHECK::isNewer(const QString &version)
{
    int given[3];
    int running[3];
    if (!versionParts(version, given) || !versionParts(runningVersion(), running))
        return false;
    // The first differing number decides: 2.10.0 is newer than 2.9.5 because 10 > 9, although a
    // comparison as text would say otherwise. Equal or malformed versions are not newer.
    for (int i = 0; i < 3; ++i) {
        if (given[i] != running[i])
            return given[i] > running[i];
    }
    return false;
}

bool NEWVERSIONCHECK::checkEnabled()
{
    return MSettings::instance()->value(QStringLiteral("general/check-new-version"), true).toBool();
}

void NEWVERSIONCHECK::slotDataReceived(QVariantMap answer)
{
    // A refusal is no answer, whatever else it holds.
    if (answer.contains(QStringLiteral("error")))
        return;
    // A missing version becomes an empty text, which isNewer() rejects for not having three parts.
    const QString version = answer.value(QStringLiteral("version")).toString();
    // The setting is asked again because the user may have turned the check off while the answer
    // was on its way.
    if (isNewer(version) && checkEnabled()) {
        showNotice(version, answer.value(QStringLiteral("link")).toString(),
            answer.value(QStringLiteral("whatsnew")).toString());
    }
}

void NEWVERSIONCHECK::showNotice(const QString &version, const QString &link, const QString &whatsnew)
{
    // Everything the server sent is shown as text: its markup could
    // otherwise dress up a link to anywhere.
    const QString extra
        = whatsnew.isEmpty() ? QString() : Qt::convertFromPlainText(whatsnew, Qt::WhiteSpaceNormal);
    const QUrl url(link, QUrl::StrictMode);
    // Only a complete https address becomes a link; with anything else the notice still appears,
    // but without one.
    const bool secure = url.isValid()
        && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
    QString text;
    if (secure) {
        // The version and the address are escaped here, while convertFromPlainText() has already
        // escaped the extra text. All go into one arg() call, so a "%1" sent by the server is not
        // replaced in turn.
        text = tr("<p>There is a new Orvi version available for download.</p><p>Your current version: "
                  "%1<br>New version: %2</p><p>Please, visit <a href=\"%3\">%3</a></p>%4")
                   .arg(runningVersion().toHtmlEscaped(), version.toHtmlEscaped(),
                       url.toString(QUrl::FullyEncoded).toHtmlEscaped(), extra);
    } else {
        text = tr("<p>There is a new Orvi version available for download.</p><p>Your current version: "
                  "%1<br>New version: %2</p>%3")
                   .arg(runningVersion().toHtmlEscaped(), version.toHtmlEscaped(), extra);
    }
    MESSAGE::show(MESSAGE(Clock::now(), tr("New version available"), text));
}
