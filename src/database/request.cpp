// One file for the one request client: every call below goes through the
// same send, wait and parse of one reply, the same login and the same
// document cache, which are this class's private state; apart, each piece
// would only reach into the others.

#include "database/request.h"

#include "database/curlaccessmanager.h"
#include "database/globals.h"
#include "database/json.h"
#include "database/localserver.h"
#include "database/logging.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/updatenotifier.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <limits>

bool REQUEST::cacheAllowed = true;
bool REQUEST::cacheOn = true;
int REQUEST::cacheCapacity = 1031;
QHash<QByteArray, QVariantMap> REQUEST::documentCache;
int REQUEST::cacheRequests = 0;
int REQUEST::cacheHits = 0;

namespace {

// The windows the client hands to; set once by the start-up.
REQUEST::CredentialsPrompt &credentialsPrompt()
{
    static REQUEST::CredentialsPrompt prompt;
    return prompt;
}

REQUEST::AttachmentOpener &attachmentOpener()
{
    static REQUEST::AttachmentOpener opener;
    return opener;
}

// Guards the document cache: the switch, the table and the counters. Held
// only while they are touched, never during a network request.
QMutex &cacheLock()
{
    static QMutex lock;
    return lock;
}

// A request that failed before anything was sent.
QVariantMap refusal(const QString &error, const QString &reason)
{
    QVariantMap answer;
    answer.insert(QStringLiteral("error"), error);
    answer.insert(QStringLiteral("reason"), reason);
    return answer;
}

QByteArray jsonContentType()
{
    return QByteArrayLiteral("application/json");
}

// The Content-Type of the next body send() writes, when put() sends its
// multipart form; send() takes it at once. One thread, one call at a time.
thread_local QByteArray multipartBodyType;

// An attachment that goes as a part of a multipart/related document PUT.
struct HeldPart
{
    QString name;
    QByteArray contentType;
    QByteArray bytes;
};

// Whether the in-memory server's form parser (pouchdb-server) gives this
// name back unchanged from a part's Content-Disposition: it cuts everything
// up to a backslash and decodes "%22" and "&#...;" on its own. Such a name
// travels inline instead; CouchDB itself reads the parts in order.
bool nameSurvivesPartHeader(const QString &name)
{
    return !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("%22"))
        && !name.contains(QLatin1String("&#"));
}

// Takes the held bytes out of doc's "_attachments": every entry with
// "follows" true and its "data" as bytes becomes the description CouchDB
// expects of a part that follows the JSON ("follows", "content_type",
// "length"), its bytes a part, in the order of the names, which is that of
// the JSON object. A name a part header would not carry goes inline.
QVariantMap takeHeldParts(const QVariantMap &doc, QList<HeldPart> *parts)
{
    const QString key = QStringLiteral("_attachments");
    const QVariant attachmentsValue = doc.value(key);
    if (attachmentsValue.userType() != QMetaType::QVariantMap)
        return doc;
    QVariantMap attachments = attachmentsValue.toMap();
    bool changed = false;
    for (auto it = attachments.begin(); it != attachments.end(); ++it) {
        QVariantMap entry = it.value().toMap();
        if (!entry.value(QStringLiteral("follows")).toBool())
            continue;
        const QByteArray bytes = entry.value(QStringLiteral("data")).toByteArray();
        entry.remove(QStringLiteral("data"));
        if (nameSurvivesPartHeader(it.key())) {
            entry.insert(QStringLiteral("length"), bytes.size());
            parts->append(
                { it.key(), entry.value(QStringLiteral("content_type")).toString().toUtf8(), bytes });
        } else {
            entry.remove(QStringLiteral("follows"));
            entry.insert(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
        }
        it.value() = entry;
        changed = true;
    }
    if (!changed)
        return doc;
    QVariantMap sent = doc;
    sent.insert(key, attachments);
    return sent;
}

// The body of a document PUT in CouchDB's multipart/related form: the
// document's JSON, then the bytes of each part. Each part names its
// attachment as well, for servers that match parts by name.
QByteArray multipartBody(const QByteArray &json, const QList<HeldPart> &parts, const QByteArray &boundary)
{
    qint64 size = json.size() + 200;
    for (const HeldPart &part : parts)
        size += part.bytes.size() + part.name.size() * 9 + part.contentType.size() + 200;
    QByteArray body;
    body.reserve(int(qMin<qint64>(size, std::numeric_limits<int>::max())));
    body += "--" + boundary + "\r\nContent-Type: application/json\r\n\r\n";
    body += json;
    for (const HeldPart &part : parts) {
        body += "\r\n--" + boundary + "\r\n";
        if (!part.contentType.isEmpty())
            body += "Content-Type: " + part.contentType.simplified() + "\r\n";
        body += "Content-Disposition: attachment; filename*=utf-8''" + QUrl::toPercentEncoding(part.name)
            + "\r\n\r\n";
        body += part.bytes;
    }
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

} // namespace

REQUEST::REQUEST(QObject *parent) : QObject(parent)
{
    {
        QMutexLocker locker(&cacheLock());
        caching = cacheAllowed && cacheOn;
        if (caching && documentCache.size() >= cacheCapacity) {
            const int n = cacheCapacity / 50;
            const QList<QByteArray> keys = documentCache.keys();
            for (int i = 0; i < n; ++i)
                documentCache.remove(keys.at(QRandomGenerator::global()->bounded(keys.size())));
        }
    }
    readSettings();
    init(true);
}

REQUEST::REQUEST(REQUEST *other) : QObject(other)
{
    synchronous = other->synchronous;
    silent = other->silent;
    reportUnparsable = other->reportUnparsable;
    hostname = other->hostname;
    dbname = other->dbname;
    port = other->port;
    user = other->user;
    password = other->password;
    timeout = other->timeout;
    replyLimit = other->replyLimit;
    caCertificates = other->caCertificates;
    scheme = other->scheme;
    checkUnauthorized = other->checkUnauthorized;
    fakeOk = false;
    adminRequired = false;
    caching = false;
    init(false);
}

// One network access manager per thread serves every request object made
// there, so that sequential requests reuse the server connection instead of
// opening a new one for every object. It carries HTTP through libcurl (see
// CurlAccessManager for why). Nothing answers its authentication
// requests: a refused request ends with its refusal, and the credentials
// prompt takes over.
static QNetworkAccessManager *threadManager()
{
    static thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new CurlAccessManager;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            manager->setParent(app);
        } else {
            QNetworkAccessManager *m = manager;
            QObject::connect(
                QThread::currentThread(), &QThread::finished, m, [m] { delete m; }, Qt::DirectConnection);
        }
    }
    return manager;
}

void REQUEST::init(bool connectAbort)
{
    manager = threadManager();
    if (connectAbort)
        connect(this, &REQUEST::sigAbort, this, &QObject::deleteLater);
    afterConnectionChange();
}

void REQUEST::afterConnectionChange()
{
    if (hostname.isEmpty() || port == 0) {
        checkUnauthorized = false;
        silent = true;
    }
}

REQUEST::~REQUEST()
{
    blockSignals(true);
    if (m_pending) {
        QNetworkReply *running = m_pending;
        m_pending = nullptr;
        running->disconnect(this);
        running->abort();
        running->deleteLater();
    }
    if (reply) {
        reply->disconnect(this);
        reply->deleteLater();
    }
}

void REQUEST::readSettings()
{
    MSettings *settings = MSettings::instance();
    hostname = settings->value(QStringLiteral("db/hostname")).toString();
    dbname = settings->value(QStringLiteral("db/dbname")).toString();
    port = settings->value(QStringLiteral("db/port"), 0).toInt();
    user = settings->value(QStringLiteral("db/user")).toString();
    password = MSettings::readPassword(hostname, port, dbname, QStringLiteral("password"),
        settings->value(QStringLiteral("db/password")).toString());
    timeout = settings->value(QStringLiteral("general/db-timeout"), 15).toInt() * 1000;
    replyLimit = settings->value(QStringLiteral("general/db-reply-limit"), 256).toLongLong() * 1024 * 1024;
    scheme = settings->value(QStringLiteral("db/ssl"), false).toBool() ? QStringLiteral("https")
                                                                       : QStringLiteral("http");
    afterConnectionChange();
}

// One segment of a path, percent-encoded whole; "." and ".." too, so that no
// URL layer takes them for steps within the path (a document or attachment
// of that name, not the database or the document itself). CouchDB reads
// "%2E" as ".".
static QByteArray pathSegment(const QByteArray &segment)
{
    if (segment == ".")
        return QByteArrayLiteral("%2E");
    if (segment == "..")
        return QByteArrayLiteral("%2E%2E");
    return segment.toPercentEncoding();
}

// Ids of documents come from data and travel as one path segment, "/"
// included; paths the program builds itself ("_design/...", "_uuids",
// "_security", "_config/...") keep their "/" as segment separators. CouchDB
// gives document ids no leading underscore, so that tells the two apart.
// The bytes are the id's UTF-8, as the documents hold it (a login's record
// "org.couchdb.user:Łukasz"), and are percent-encoded as they are.
QByteArray REQUEST::encodedUrl(
    const QByteArray &path, PathKind kind, const QueryItems &query, bool trailingSlash) const
{
    QByteArray text = scheme.toLatin1() + "://" + QUrl::toAce(hostname) + ":" + QByteArray::number(port);
    if (!dbname.isEmpty())
        text += "/" + QUrl::toPercentEncoding(dbname);
    if (!path.isEmpty()) {
        const bool program = kind == PathKind::Program || path.startsWith('_');
        text += "/" + (program ? path.toPercentEncoding(QByteArray("/")) : pathSegment(path));
    } else if (trailingSlash || dbname.isEmpty()) {
        text += "/";
    }
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto &item : query) {
            if (!q.isEmpty())
                q += '&';
            q += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
        }
        text += "?" + q;
    }
    return text;
}

QUrl REQUEST::buildUrl(
    const QByteArray &path, PathKind kind, const QueryItems &query, bool trailingSlash) const
{
    return QUrl::fromEncoded(encodedUrl(path, kind, query, trailingSlash), QUrl::StrictMode);
}

QNetworkRequest REQUEST::buildRequest() const
{
    QNetworkRequest request(currentUrl);
    // Without it CouchDB answers a document read with attachments=true as
    // multipart/related.
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(CurlAccessManager::BodyLimitAttribute, replyLimit);
    // The local server's administrator goes only to the user's own server,
    // never to another program that holds its port, and only over a
    // connection proven to end there when libcurl writes the request.
    const LOCAL_SERVER::Carrying carrying = user.isEmpty() || password.isEmpty()
        ? LOCAL_SERVER::Carrying::Not
        : LOCAL_SERVER::mayCarry(hostname, port, user, password);
    if (carrying == LOCAL_SERVER::Carrying::Freely
        || (carrying == LOCAL_SERVER::Carrying::OverProvenConnection
            && qobject_cast<CurlAccessManager *>(manager))) {
        // CouchDB reads the login as UTF-8; Latin-1 would turn every other
        // letter into "?".
        const QByteArray credentials = user.toUtf8() + ':' + password.toUtf8();
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
        if (carrying == LOCAL_SERVER::Carrying::OverProvenConnection)
            request.setAttribute(CurlAccessManager::PeerCheckAttribute,
                QVariant::fromValue(CurlAccessManager::PeerCheck(&LOCAL_SERVER::isOwnConnection)));
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!caCertificates.isEmpty()) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setCaCertificates(caCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

QNetworkReply *REQUEST::send(
    const QByteArray &method, const QByteArray &payload, bool json, const QByteArray &wireUrl)
{
    QNetworkRequest request = buildRequest();
    if (!wireUrl.isEmpty())
        request.setAttribute(CurlAccessManager::WireUrlAttribute, wireUrl);
    if (!multipartBodyType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, multipartBodyType);
        multipartBodyType.clear();
    } else if (json) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, jsonContentType());
    }
    if (reply) {
        reply->deleteLater();
        reply = nullptr;
    }
    body.clear();
    m_status = 0;
    m_broken = false;
    m_finished = false;
    m_unanswered = false;
    m_lastError.clear();
    QNetworkReply *sent;
    if (method == "GET")
        sent = manager->get(request);
    else if (method == "DELETE")
        sent = manager->deleteResource(request);
    else if (method == "PUT")
        sent = manager->put(request, payload);
    else if (method == "POST")
        sent = manager->post(request, payload);
    else
        sent = manager->sendCustomRequest(request, method, payload);
    m_pending = sent;
    reply = sent;
    connect(sent, &QNetworkReply::finished, this, [this, sent] { replyFinished(sent); });
    connect(sent, &QNetworkReply::sslErrors, this,
        [this, sent](const QList<QSslError> &errors) { slotSslErrors(sent, errors); });
    return sent;
}

// Waits for the reply in a nested event loop. Returns whether it finished;
// after a time-out or an abort the reply is abandoned.
bool REQUEST::wait()
{
    if (!synchronous)
        return false;
    if (!m_finished && timeout > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &REQUEST::sigAbort, &loop, &QEventLoop::quit);
        auto done = connect(reply, &QNetworkReply::finished, &loop, [this, &loop]() {
            if (m_finished)
                loop.quit();
        });
        timer.start(timeout);
        loop.exec();
        disconnect(done);
    }
    if (m_finished)
        return true;

    const bool timedOut = m_pending != nullptr;
    if (m_pending) {
        QNetworkReply *abandoned = m_pending;
        m_pending = nullptr;
        abandoned->abort();
    }
    if (timedOut) {
        m_unanswered = true;
        m_lastError = errorName(QNetworkReply::TimeoutError);
        if (!silent)
            MESSAGE::show(MESSAGE::plain(tr("An error occured"),
                tr("Request:\n\n%1\n\nError:\n\n%2").arg(currentUrl.toString(), m_lastError)));
    }
    return false;
}

QVariantMap REQUEST::finishCall(bool finished)
{
    if (!synchronous || !finished)
        return QVariantMap();
    return parse();
}

void REQUEST::replyFinished(QNetworkReply *finished)
{
    if (finished != m_pending) {
        // An abandoned reply: its end changes nothing.
        if (finished != reply)
            finished->deleteLater();
        return;
    }
    finished->disconnect(this);
    m_pending = nullptr;
    reply = finished;
    body = finished->readAll();
    m_status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply that broke off, or never came, carries no answer, whatever
    // its bytes would parse as; an HTTP error status is an answer.
    m_broken = finished->error() != QNetworkReply::NoError
        && finished->error() != CurlAccessManager::errorForStatus(m_status);
    // An error status is an answer: the server's error and reason are the
    // one message (see parse()). Only a reply that brought no answer is
    // told here.
    if (m_broken) {
        body.clear();
        m_unanswered = true;
        m_lastError = errorName(finished->error());
        if (!silent)
            MESSAGE::show(MESSAGE::plain(tr("An error occured"),
                tr("Request:\n\n%1\n\nError:\n\n%2").arg(currentUrl.toString(), m_lastError)));
    }
    m_finished = true;
    if (!synchronous)
        emit data(parse());
}

QVariantMap REQUEST::parse()
{
    if (fakeOk) {
        QVariantMap ok;
        ok.insert(QStringLiteral("ok"), true);
        return ok;
    }
    if (m_broken)
        return QVariantMap();

    QVariantMap answer;
    if (m_status >= 400) {
        answer = errorAnswer();
    } else {
        if (body.isEmpty())
            return QVariantMap();
        bool valid = false;
        const QVariant value = Json::parse(body, &valid);
        if (!valid) {
            if (reportUnparsable)
                MESSAGE::show(MESSAGE::plain(tr("Could not parse response from database server"),
                    tr("Request:\n\n%1\n\nResponse:\n\n%2")
                        .arg(currentUrl.toString(), QString::fromUtf8(body))));
            return QVariantMap();
        }
        if (value.userType() == QMetaType::QVariantMap)
            answer = value.toMap();
    }

    if (answer.contains(QStringLiteral("error"))) {
        const QString reason = answer.value(QStringLiteral("reason")).toString();
        m_lastError = answer.value(QStringLiteral("error")).toString();
        if (!reason.isEmpty())
            m_lastError += QStringLiteral(": ") + reason;
    }
    if (checkUnauthorized
        && answer.value(QStringLiteral("error")).toString() == QLatin1String("unauthorized")) {
        const QVariantMap login = loginMap();
        askCredentials(login);
        return login;
    }
    if (answer.contains(QStringLiteral("error")) && !silent)
        showServerError(answer);

    cacheStore(answer);
    announceTouched();
    return answer;
}

QVariantMap REQUEST::errorAnswer() const
{
    // An error status is never ordinary data: a body that is no CouchDB
    // error (a proxy's page, say) becomes one.
    bool valid = false;
    QVariantMap answer = Json::parse(body, &valid).toMap();
    if (!answer.contains(QStringLiteral("error"))) {
        answer.clear();
        answer.insert(QStringLiteral("error"), QString::number(m_status));
        answer.insert(QStringLiteral("reason"), QString::fromUtf8(body).simplified().left(200));
    }
    return answer;
}

void REQUEST::showServerError(const QVariantMap &answer)
{
    MESSAGE::show(MESSAGE::plain(tr("An error occured requesting database"),
        tr("Request:\n\n%1\n\nError:\n\n%2\n\nReason:\n\n%3")
            .arg(currentUrl.toString(), answer.value(QStringLiteral("error")).toString(),
                answer.value(QStringLiteral("reason")).toString())));
}

QVariantMap REQUEST::loginMap() const
{
    QVariantMap login;
    login.insert(QStringLiteral("hostname"), hostname);
    login.insert(QStringLiteral("port"), port);
    login.insert(QStringLiteral("db"), dbname);
    login.insert(QStringLiteral("user"), user);
    login.insert(QStringLiteral("ssl"), scheme == QLatin1String("https"));
    login.insert(QStringLiteral("admin_required"), adminRequired);
    return login;
}

void REQUEST::cacheStore(const QVariantMap &answer)
{
    if (!caching)
        return;
    const QByteArray id = answer.value(QStringLiteral("_id")).toByteArray();
    if (id.isEmpty())
        return;
    QMutexLocker locker(&cacheLock());
    // The switch is looked at again: a cache switched off since this object
    // was made takes nothing in.
    if (cacheAllowed && cacheOn && !documentCache.contains(id))
        documentCache.insert(id, answer);
}

void REQUEST::evictTouched()
{
    QMutexLocker locker(&cacheLock());
    for (const QByteArray &id : qAsConst(touchedIds))
        documentCache.remove(id);
}

void REQUEST::announceTouched()
{
    if (touchedIds.isEmpty())
        return;
    evictTouched();
    const QList<QByteArray> ids = touchedIds;
    touchedIds.clear();
    for (const QByteArray &id : ids)
        UPDATE_NOTIFIER::notify(orvi::updateNotifier, id);
}

void REQUEST::touchIds(const QVariantMap &doc)
{
    if (doc.value(QStringLiteral("doctype")).toString() != QLatin1String("link")) {
        touchedIds.append(doc.value(QStringLiteral("_id")).toByteArray());
    } else {
        touchedIds.append(doc.value(QStringLiteral("id1")).toByteArray());
        touchedIds.append(doc.value(QStringLiteral("id2")).toByteArray());
    }
}

QVariantMap REQUEST::get(const QByteArray &id, const QueryItems &query)
{
    const bool plainRead = !id.isEmpty() && !id.contains('/') && query.isEmpty();
    if (!plainRead) {
        caching = false;
    } else if (caching) {
        QMutexLocker locker(&cacheLock());
        ++cacheRequests;
        auto it = documentCache.constFind(id);
        if (it != documentCache.constEnd()) {
            ++cacheHits;
            return *it;
        }
    }
    // QUrl turns "%2E" back into "."; the bytes themselves go out.
    const QByteArray wire = encodedUrl(id, PathKind::Document, query);
    currentUrl = QUrl::fromEncoded(wire, QUrl::StrictMode);
    send("GET", QByteArray(), false, wire);
    return finishCall(wait());
}

// An entry of doc["_attachments"] with "follows" true holds its bytes
// unencoded in "data", as the attachment list of a form gives a file added
// there: such bytes go after the JSON in one multipart/related body, so the
// document and its new attachments are stored together, in one revision,
// and no file travels base64. What the server stores is the same as for
// inline data.
QVariantMap REQUEST::put(const QVariantMap &doc, const QueryItems &query)
{
    const QByteArray id = doc.value(QStringLiteral("_id")).toByteArray();
    const QByteArray wire = encodedUrl(id, PathKind::Document, query);
    currentUrl = QUrl::fromEncoded(wire, QUrl::StrictMode);
    QList<HeldPart> parts;
    bool ok = false;
    const QByteArray payload = Json::serialize(takeHeldParts(doc, &parts), &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE::plain(tr("An error occured"),
            tr("Sorry, there is an error in method REQUEST::put(). Could not "
               "serialize the object to json.\n\nURL:\n\n%1")
                .arg(currentUrl.toString())));
        return QVariantMap();
    }
    touchIds(doc);
    evictTouched();
    if (parts.isEmpty()) {
        send("PUT", payload, true, wire);
    } else {
        // 128 random bits: no file holds them by chance.
        QByteArray boundary = "orvi-";
        for (int i = 0; i < 4; ++i)
            boundary += QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        multipartBodyType = "multipart/related; boundary=\"" + boundary + '"';
        send("PUT", multipartBody(payload, parts, boundary), false, wire);
    }
    return finishCall(wait());
}

QVariantMap REQUEST::putRaw(const QByteArray &path, const QByteArray &data, const QueryItems &query)
{
    currentUrl = buildUrl(path, PathKind::Program, query);
    touchedIds.append(path);
    evictTouched();
    bool isJson = false;
    if (!data.isEmpty())
        Json::parse(data, &isJson);
    send("PUT", data, isJson);
    return finishCall(wait());
}

QVariantMap REQUEST::putSegments(const QStringList &segments, const QByteArray &data)
{
    QByteArray text = buildUrl(QByteArray(), PathKind::Program, QueryItems(), true).toEncoded();
    QByteArrayList encoded;
    for (const QString &segment : segments)
        encoded.append(QUrl::toPercentEncoding(segment));
    text += encoded.join('/');
    currentUrl = QUrl::fromEncoded(text, QUrl::StrictMode);
    bool isJson = false;
    if (!data.isEmpty())
        Json::parse(data, &isJson);
    send("PUT", data, isJson);
    return finishCall(wait());
}

QVariantMap REQUEST::post(const QByteArray &path, const QVariantMap &map, const QueryItems &query)
{
    currentUrl = buildUrl(path, PathKind::Program, query);
    bool ok = false;
    const QByteArray payload = Json::serialize(map, &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE::plain(tr("An error occured"),
            tr("Sorry, there is an error in method REQUEST::post(). Could not serialize the object to "
               "json")));
        return QVariantMap();
    }
    send("POST", payload, true);
    return finishCall(wait());
}

QVariantMap REQUEST::remove(const QByteArray &id, const QByteArray &rev)
{
    QueryItems query;
    query.append(qMakePair(QStringLiteral("rev"), QString::fromLatin1(rev)));
    return remove(id, query);
}

QVariantMap REQUEST::remove(const QByteArray &id, const QueryItems &query)
{
    const QByteArray wire = encodedUrl(id, PathKind::Document, query, true);
    currentUrl = QUrl::fromEncoded(wire, QUrl::StrictMode);
    if (id.isEmpty()) {
        // A DELETE of the database path with an empty id removes the whole
        // database on some servers; that is removeDatabase()'s job alone.
        const QVariantMap answer = refusal(QStringLiteral("bad_request"), tr("The document id is empty"));
        if (!silent)
            showServerError(answer);
        return answer;
    }
    touchedIds.append(id);
    evictTouched();
    send("DELETE", QByteArray(), false, wire);
    return finishCall(wait());
}

QByteArray REQUEST::uuid()
{
    const QString savedDb = dbname;
    dbname.clear();
    currentUrl = buildUrl(QByteArrayLiteral("_uuids"), PathKind::Program, QueryItems());
    dbname = savedDb;
    send("GET", QByteArray(), false);
    const QVariantMap answer = finishCall(wait());
    const QVariantList uuids = answer.value(QStringLiteral("uuids")).toList();
    if (uuids.isEmpty())
        return QByteArray();
    return uuids.first().toByteArray();
}

// An attachment name as path segments: its "/" separate them, as CouchDB
// reads the rest of the path after the document id as the name; a segment
// "." or ".." is one of the name ("a/../b" is an attachment of its own, not
// "b").
static QByteArray attachmentPathSegments(const QString &name)
{
    QByteArrayList segments;
    for (const QString &segment : name.split(QLatin1Char('/')))
        segments.append(pathSegment(segment.toUtf8()));
    return segments.join('/');
}

QByteArray REQUEST::getRaw(const QByteArray &docid, const QString &name)
{
    QByteArray text = encodedUrl(docid, PathKind::Document, QueryItems());
    if (text.endsWith('/'))
        text.chop(1);
    text += "/" + attachmentPathSegments(name);
    // QUrl turns "%2E" back into "."; the bytes themselves go out.
    currentUrl = QUrl::fromEncoded(text, QUrl::StrictMode);
    send("GET", QByteArray(), false, text);
    if (!wait())
        return QByteArray();
    // A refusal or a missing attachment is the server's answer, told as
    // every other one is; the bytes are its error text.
    if (m_status >= 400 && !silent)
        showServerError(errorAnswer());
    return body;
}

QVariantMap REQUEST::removeDatabase(const QByteArray &name)
{
    if (QString::fromLatin1(name) != dbname || dbname.isEmpty())
        return QVariantMap();
    currentUrl = buildUrl(QByteArray(), PathKind::Program, QueryItems());
    send("DELETE", QByteArray(), false);
    return finishCall(wait());
}

QByteArray REQUEST::json(const QVariant &value)
{
    bool ok = false;
    const QByteArray text = Json::serialize(value, &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE::plain(tr("An error occured"),
            tr("Sorry, there is a problem with data serializing in REQUEST::json()")));
        return QByteArray();
    }
    return text;
}

QByteArray REQUEST::json(const QStringList &value)
{
    return json(QVariant(value));
}

QByteArray REQUEST::json(const QSet<QString> &value)
{
    return json(QVariant(QStringList(value.values())));
}

QString REQUEST::url() const
{
    return QStringLiteral("%1://%2:%3/%4/").arg(scheme, hostname).arg(port).arg(dbname);
}

QVariant REQUEST::contentType() const
{
    if (!reply)
        return QVariant();
    return reply->header(QNetworkRequest::ContentTypeHeader);
}

QString REQUEST::safeFileName(const QString &name)
{
    QString bare = name;
    bare.replace(QLatin1Char('\\'), QLatin1Char('/'));
    bare = bare.section(QLatin1Char('/'), -1);
    // Control characters (a line break in a person's name, a NUL) have no
    // place in a file name: a line break or a tab becomes a blank, the others
    // go.
    QString printable;
    bool controls = false;
    for (const QChar c : qAsConst(bare)) {
        if (c.category() != QChar::Other_Control) {
            printable.append(c);
            continue;
        }
        controls = true;
        if (c.isSpace() && !printable.endsWith(QLatin1Char(' ')))
            printable.append(QLatin1Char(' '));
    }
    bare = controls ? printable.trimmed() : printable;
    if (bare == QLatin1String(".") || bare == QLatin1String(".."))
        return QString();
    return bare;
}

QString REQUEST::attachmentFolder()
{
    static QMutex lock;
    static QTemporaryDir *folder = nullptr;
    QMutexLocker locker(&lock);
    if (!folder)
        folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orvi-attachments-XXXXXX"));
    return folder->isValid() ? folder->path() : QString();
}

void REQUEST::openAttachment(const QByteArray &docid, const QString &name, const QString &fileName)
{
    const QByteArray bytes = getRaw(docid, name);
    // Nothing is opened for an attachment that could not be read: the file
    // would hold an error text.
    if (!reply || reply->error() != QNetworkReply::NoError)
        return;
    if (const AttachmentOpener &opener = attachmentOpener())
        opener(fileName.isEmpty() ? name : fileName, bytes);
}

void REQUEST::setCredentialsPrompt(const CredentialsPrompt &prompt)
{
    credentialsPrompt() = prompt;
}

void REQUEST::setAttachmentOpener(const AttachmentOpener &opener)
{
    attachmentOpener() = opener;
}

void REQUEST::askCredentials(const QVariantMap &login)
{
    if (const CredentialsPrompt &prompt = credentialsPrompt())
        prompt(login);
}

void REQUEST::abort()
{
    if (m_pending)
        emit sigAbort();
}

void REQUEST::slotSslErrors(QNetworkReply *, const QList<QSslError> &errors)
{
    // Certificate errors stand: the request fails like any network error.
    qCDebug(lcDatabase) << "TLS errors" << errors;
}

void REQUEST::setCacheOn(bool on)
{
    cacheInfo();
    {
        QMutexLocker locker(&cacheLock());
        cacheOn = on && cacheAllowed;
        if (!cacheOn)
            documentCache.clear();
    }
    cacheInfo();
}

void REQUEST::cacheInfo()
{
    QMutexLocker locker(&cacheLock());
    qCDebug(lcDatabase) << "document cache: capacity" << cacheCapacity << "size" << documentCache.size()
                        << "requests" << cacheRequests << "hits" << cacheHits << "ratio"
                        << (cacheRequests ? double(cacheHits) / cacheRequests : 0.0);
}

QString REQUEST::errorName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Connection Refused Error");
    case 2:
        return QStringLiteral("Remote Host Closed Error");
    case 3:
        return QStringLiteral("Host Not Found Error");
    case 4:
        return QStringLiteral("Timeout Error");
    case 5:
        return QStringLiteral("Operation Canceled Error");
    case 6:
        return QStringLiteral("Ssl Handshake Failed Error");
    case 7:
        return QStringLiteral("Temporary Network Failure Error");
    case 8:
        return QStringLiteral("Background Request Not Allowed Error");
    case 9:
        return QStringLiteral("Too Many Redirects Error");
    case 10:
        return QStringLiteral("Insecure Redirect Error");
    case 99:
        return QStringLiteral("UnknownNetworkError");
    case 101:
        return QStringLiteral("Proxy Connection Refused Error");
    case 102:
        return QStringLiteral("Proxy Connection Closed Error");
    case 103:
        return QStringLiteral("Proxy Not Found Error");
    case 104:
        return QStringLiteral("Proxy Timeout Error");
    case 105:
        return QStringLiteral("Proxy Authentication Required Error");
    case 199:
        return QStringLiteral("Unknown Proxy Error");
    case 201:
        return QStringLiteral("Content Access Denied");
    case 202:
        return QStringLiteral("Content Operation Not Permitted Error");
    case 203:
        return QStringLiteral("Content Not Found Error");
    case 204:
        return QStringLiteral("Authentication Required Error");
    case 205:
        return QStringLiteral("Content ReSend Error");
    case 206:
        return QStringLiteral("Content Conflict Error");
    case 207:
        return QStringLiteral("Content Gone Error");
    case 299:
        return QStringLiteral("Unknown Content Error");
    case 301:
        return QStringLiteral("Protocol Unknown Error");
    case 302:
        return QStringLiteral("Protocol Invalid Operation Error");
    case 399:
        return QStringLiteral("Protocol Failure");
    case 401:
        return QStringLiteral("Internal Server Error");
    case 402:
        return QStringLiteral("Operation Not Implemented Error");
    case 403:
        return QStringLiteral("Service Unavailable Error");
    case 499:
        return QStringLiteral("Unknown Server Error");
    default:
        return QStringLiteral("Network Error %1").arg(code);
    }
}
