/*
 * Answers one orvi: address from the database. The constructor does all the work: it classifies
 * the path, reads a document, an attachment or a single field, and settles on a body, a type and a
 * status. It then queues the signals a network reply is expected to send. Readers afterwards draw
 * the body out of content through readData(), with offset marking how far they have come.
 */
#include "reports/report_reply.h"

#include "database/curlaccessmanager.h"
#include "database/json.h"
#include "database/request.h"
#include "store/report_script.h"

#include <QUrlQuery>

#include <algorithm>
#include <cstring>

namespace {

// 0 stands for no HTTP status at all; the constructor turns it into a network error.
int statusOf(const REQUEST &request)
{
    return request.reply ? request.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

// Text, booleans and the listed number types become plain text. Lists, maps, null and a missing
// field give an empty body, which is not an error.
QByteArray fieldText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QString:
        return value.toString().toUtf8();
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString().toUtf8();
    default:
        return QByteArray();
    }
}

} // namespace

REPORT_reply::REPORT_reply(const QUrl &url) : QNetworkReply(nullptr)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setUrl(url);
    setOperation(QNetworkAccessManager::GetOperation);
    setRequest(QNetworkRequest(url));

    const QString path = url.path(QUrl::FullyDecoded);
    const QList<QPair<QString, QString>> query = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QString docId;
    QString name;
    const REPORT_SCRIPT::Path kind = REPORT_SCRIPT::classify(path, false, &docId, &name);
    QByteArray type;
    int status = 200;

    if (kind == REPORT_SCRIPT::Path::Refused) {
        status = 403;
    } else if (query.isEmpty()) {
        if (kind == REPORT_SCRIPT::Path::Attachment) {
            // The document decides whether its attachments may be seen.
            REQUEST request;
            const QVariantMap doc = request.get(docId.toUtf8());
            if (!doc.contains(QStringLiteral("_id"))) {
                // A failed read must not pass as success: 404 stays 404, but 200 without an "_id"
                // becomes 400.
                status = std::max(statusOf(request), 400);
                if (doc.isEmpty() && !request.reply)
                    status = 0;
            } else if (!REPORT_SCRIPT::granted(doc)) {
                status = 403;
            } else {
                REQUEST raw;
                content = raw.getRaw(docId.toUtf8(), name);
                status = statusOf(raw);
                type = raw.contentType().toByteArray();
            }
        } else {
            // Raw answers come from the server itself, never from the
            // document cache: the body and its Content-Type are needed.
            REQUEST raw;
            raw.fakeOk = true;
            raw.caching = false;
            raw.get(docId.toUtf8());
            status = statusOf(raw);
            content = raw.body;
            type = raw.contentType().toByteArray();
            // Whether a document may be seen can only be judged from its own content, so it is
            // fetched first and dropped again when not granted.
            if (kind == REPORT_SCRIPT::Path::Document && status < 400
                && !REPORT_SCRIPT::granted(Json::parse(content).toMap())) {
                content.clear();
                type.clear();
                status = 403;
            }
        }
    } else {
        REQUEST request;
        QVariantMap doc;
        if (kind == REPORT_SCRIPT::Path::Document || kind == REPORT_SCRIPT::Path::Database)
            doc = request.get(docId.toUtf8());
        if (kind == REPORT_SCRIPT::Path::Document && !doc.contains(QStringLiteral("_id"))) {
            status = std::max(statusOf(request), 400);
        } else if (kind == REPORT_SCRIPT::Path::Document && !REPORT_SCRIPT::granted(doc)) {
            status = 403;
        } else {
            // The name of the first query item picks the field; its value and later items play no
            // part.
            content = fieldText(doc.value(query.first().first));
            type = QByteArrayLiteral("text/plain; charset=utf-8");
        }
    }

    // A failed answer carries neither body nor type, so its length below is 0.
    if (status == 0 || status >= 400) {
        content.clear();
        type.clear();
        fail(status,
            status == 0 ? QNetworkReply::UnknownNetworkError : CurlAccessManager::errorForStatus(status));
    } else {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    }
    if (!type.isEmpty())
        setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(type));
    setHeader(QNetworkRequest::ContentLengthHeader, content.size());
    offset = 0;
    // The whole answer is here: readers that ask whether the reply has
    // finished (the web engine does) must hear so.
    setFinished(true);

    // The signals are queued because nobody can connect to the reply before the constructor
    // returns. Queued calls to one object run in the order they were posted, so finished comes
    // last, after any error.
    QMetaObject::invokeMethod(this, &QNetworkReply::metaDataChanged, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &QNetworkReply::readyRead, Qt::QueuedConnection);
    if (error() != NoError) {
        const NetworkError code = error();
        QMetaObject::invokeMethod(
            this,
            [this, code] {
                emit errorOccurred(code);
                // Readers written before Qt 5.15 still listen to the old name.
                QT_WARNING_PUSH
                QT_WARNING_DISABLE_DEPRECATED
                emit error(code);
                QT_WARNING_POP
            },
            Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &QNetworkReply::finished, Qt::QueuedConnection);
}

// Without an HTTP status the attribute stays unset, and only the error code tells of the failure.
void REPORT_reply::fail(int status, NetworkError code)
{
    if (status > 0)
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setError(code, QStringLiteral("%1: %2").arg(url().toString()).arg(status));
}

bool REPORT_reply::isSequential() const
{
    return true;
}

qint64 REPORT_reply::bytesAvailable() const
{
    // What a peek took out of the body waits in the device's own buffer.
    return content.size() - offset + QNetworkReply::bytesAvailable();
}

// Hands out the body piece by piece: with 10 bytes and a maxSize of 4, the calls return 4, 4 and
// 2, then -1 for the end. An empty body gives -1 at once.
qint64 REPORT_reply::readData(char *data, qint64 maxSize)
{
    if (offset >= content.size())
        return -1;
    const qint64 count = std::min(maxSize, qint64(content.size()) - offset);
    std::memcpy(data, content.constData() + offset, size_t(count));
    offset += count;
    return count;
}

// Nothing is left to cancel: the answer is complete once the constructor returns.
void REPORT_reply::abort() { }
