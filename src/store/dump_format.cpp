#include "store/dump_format.h"

#include "database/curlaccessmanager.h"
#include "database/message.h"
#include "database/readahead.h"
#include "database/request.h"

#include <QIODevice>
#include <QLocale>
#include <QNetworkReply>
#include <QStringList>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace {

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u > 0x7e) {
                out += "\\u";
                out += hex[(u >> 12) & 0xf];
                out += hex[(u >> 8) & 0xf];
                out += hex[(u >> 4) & 0xf];
                out += hex[u & 0xf];
            } else {
                out += char(u);
            }
        }
    }
    out += '"';
}

bool appendValue(QByteArray &out, const QVariant &value)
{
    switch (int(value.userType())) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out += "null";
        return true;
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        out += QByteArray::number(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        out += QByteArray::number(value.toULongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return false;
        QByteArray number = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        if (!number.contains('.') && !number.contains('e'))
            number += ".0";
        out += number;
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        appendString(out, value.toString());
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += "{ ";
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            appendString(out, it.key());
            out += " : ";
            if (!appendValue(out, it.value()))
                return false;
        }
        out += " }";
        return true;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out += "[ ";
        for (int i = 0; i < list.size(); ++i) {
            if (i)
                out += ", ";
            if (!appendValue(out, list.at(i)))
                return false;
        }
        out += " ]";
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QByteArray DUMP_FORMAT::serialize(const QVariant &value, bool *ok)
{
    QByteArray out;
    const bool done = appendValue(out, value);
    if (ok)
        *ok = done;
    return done ? out : QByteArray();
}

QByteArray DUMP_FORMAT::exportJson(const QByteArray &id, const QByteArray &rev)
{
    REQUEST request;
    return exportJson(&request, id, rev);
}

QByteArray DUMP_FORMAT::exportJson(REQUEST *request, const QByteArray &id, const QByteArray &rev)
{
    QueryItems query;
    if (!rev.isEmpty())
        query.append(qMakePair(QStringLiteral("rev"), QString::fromUtf8(rev)));
    QVariantMap doc = request->get(id, query);
    // Every error answer lacks "doctype"; the request object has reported it.
    if (!doc.contains(QStringLiteral("doctype")))
        return QByteArray();

    QHash<QString, QByteArray> bytes;
    const QVariantMap stored = doc.value(QStringLiteral("_attachments")).toMap();
    const QByteArray docId = doc.value(QStringLiteral("_id")).toByteArray();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QByteArray data = request->getRaw(docId, it.key());
        // getRaw hands back the body of any answer, an error text
        // included; only an answer without error carries the bytes.
        if (!request->reply || request->reply->error() != QNetworkReply::NoError)
            return QByteArray();
        bytes.insert(it.key(), data);
    }
    return exportForm(doc, bytes);
}

namespace {

// The Base64 data of the attachment name (stored: its entry in the
// document); none when it cannot be had.
using AttachmentData = std::function<std::optional<QString>(const QString &name, const QVariantMap &stored)>;

// The line of doc, each attachment in its inline form with the data dataOf
// gives; empty when an attachment has none.
QByteArray lineOf(QVariantMap doc, const AttachmentData &dataOf)
{
    const auto stored = doc.find(QStringLiteral("_attachments"));
    if (stored != doc.end()) {
        const QVariantMap attachments = stored.value().toMap();
        QVariantMap inlined;
        for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
            const QVariantMap entry = it.value().toMap();
            const std::optional<QString> data = dataOf(it.key(), entry);
            if (!data)
                return QByteArray();
            inlined.insert(it.key(),
                QVariantMap { { QStringLiteral("content_type"),
                                  entry.value(QStringLiteral("content_type")).toString() },
                    { QStringLiteral("data"), *data } });
        }
        stored.value() = inlined;
    }
    doc.remove(QStringLiteral("_rev"));
    bool ok = false;
    const QByteArray text = DUMP_FORMAT::serialize(doc, &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE(DUMP_FORMAT::tr("An error occured"),
            DUMP_FORMAT::tr("Sorry, an error occured when exporting document.Could not serialize the "
                            "object to json.\n\nID:\n\n%1")
                .arg(doc.value(QStringLiteral("_id")).toString())));
        return QByteArray();
    }
    return text;
}

} // namespace

QByteArray DUMP_FORMAT::exportForm(QVariantMap doc, const QHash<QString, QByteArray> &attachments)
{
    return lineOf(std::move(doc), [&attachments](const QString &name, const QVariantMap &) {
        return std::optional<QString>(QString::fromLatin1(attachments.value(name).toBase64()));
    });
}

namespace {

// Whether text is Base64 as QByteArray::toBase64() writes it: the alphabet,
// groups of four, padding only at the end.
bool isPlainBase64(const QString &text)
{
    const int size = text.size();
    if (size % 4)
        return false;
    int padding = 0;
    for (int i = 0; i < size; ++i) {
        const ushort u = text.at(i).unicode();
        if (u == '=') {
            if (i < size - 2)
                return false;
            ++padding;
        } else if (padding
            || !((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
                || u == '/')) {
            return false;
        }
    }
    return true;
}

// The line of a document read with its attachments inline. The server's
// Base64 is the dump's and goes into the line as it came; only Base64
// written otherwise (line breaks, no padding) is written again. Empty when
// an attachment came without its data.
QByteArray fromInlineDoc(QVariantMap doc)
{
    return lineOf(std::move(doc), [](const QString &, const QVariantMap &stored) -> std::optional<QString> {
        const QVariant data = stored.value(QStringLiteral("data"));
        if (data.userType() != QMetaType::QString)
            return std::nullopt;
        const QString text = data.toString();
        if (isPlainBase64(text))
            return text;
        return QString::fromLatin1(QByteArray::fromBase64(text.toLatin1()).toBase64());
    });
}

// Pages of documents a database export reads at the same time.
constexpr int pagesInFlight = 3;

// One page of the export view whose documents are being read with one
// _bulk_get.
struct DocumentPage
{
    QList<QByteArray> ids;
    QList<QByteArray> revs;
    std::unique_ptr<ReadAhead> read;
};

using Revision = QPair<QByteArray, QByteArray>;

// The documents a _bulk_get answer brought, by id and revision. Servers
// order and group the results differently (one result per asked id, or per
// document), so nothing but the documents themselves is relied on.
QHash<Revision, QVariantMap> bulkDocuments(const QVariantMap &answer)
{
    QHash<Revision, QVariantMap> found;
    for (const QVariant &result : answer.value(QStringLiteral("results")).toList()) {
        for (const QVariant &entry : result.toMap().value(QStringLiteral("docs")).toList()) {
            const QVariantMap doc = entry.toMap().value(QStringLiteral("ok")).toMap();
            if (doc.contains(QStringLiteral("doctype")))
                found.insert({ doc.value(QStringLiteral("_id")).toByteArray(),
                                 doc.value(QStringLiteral("_rev")).toByteArray() },
                    doc);
        }
    }
    return found;
}

// The reason a page of documents brought no usable answer.
QString failureOf(ReadAhead &read, bool answered)
{
    if (!answered)
        return REQUEST::errorName(QNetworkReply::TimeoutError);
    if (!read.request().lastError().isEmpty())
        return read.request().lastError();
    const QVariantMap &answer = read.answer();
    return answer.value(QStringLiteral("reason"), answer.value(QStringLiteral("error"))).toString();
}

} // namespace

DUMP_FORMAT::ExportResult DUMP_FORMAT::exportDatabase(
    REQUEST *request, QIODevice *device, const Progress &progress)
{
    ExportResult result;
    result.listRead = true;
    result.documentsRead = true;
    int total = 0;
    // Lines go to the device in the view's order as soon as the documents
    // of their page have come; up to pagesInFlight pages of documents are
    // read at once, the next page of the view asked for meanwhile. Nothing
    // of a page is kept once its lines are written.
    std::deque<std::unique_ptr<DocumentPage>> pending;
    const auto writePage = [&](const DocumentPage &page, const QVariantMap &answer) {
        const QHash<Revision, QVariantMap> docs = bulkDocuments(answer);
        for (int i = 0; i < page.ids.size(); ++i) {
            const QByteArray &id = page.ids.at(i);
            QByteArray line;
            const auto doc = docs.constFind({ id, page.revs.at(i) });
            if (doc != docs.constEnd())
                line = fromInlineDoc(doc.value());
            // What the page did not bring as wanted (a document changed or
            // gone since the view was read, an attachment without its data)
            // is read on its own at the row's revision.
            if (line.isEmpty()) {
                line = exportJson(request, id, page.revs.at(i));
                ++result.requests;
            }
            if (line.isEmpty()) {
                ++result.failed;
            } else {
                line += '\n';
                device->write(line);
                ++result.written;
            }
            ++result.total;
            if (progress)
                progress(result.total, qMax(total, result.total), id);
        }
    };
    QVariantList startKey;
    bool more = true;
    for (;;) {
        if (more && int(pending.size()) < pagesInFlight) {
            // A page after the first starts at the last row of the one
            // before, which is left out: the key names one document, and
            // some servers ignore startkey_docid.
            const int limit = startKey.isEmpty() ? pageSize : pageSize + 1;
            QueryItems query { { QStringLiteral("limit"), QString::number(limit) } };
            if (!startKey.isEmpty())
                query.append(
                    qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(startKey))));
            const QVariantMap answer
                = request->get(QByteArrayLiteral("_design/lists/_view/all-documents-export"), query);
            ++result.requests;
            if (!answer.contains(QStringLiteral("rows"))) {
                // The rest of the list is unknown: the dump would be short.
                result.listRead = false;
                return result;
            }
            if (startKey.isEmpty())
                total = answer.value(QStringLiteral("total_rows")).toInt();
            const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
            more = rows.size() >= limit;
            auto page = std::make_unique<DocumentPage>();
            QVariantList docs;
            for (const QVariant &row : rows) {
                const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
                if (!startKey.isEmpty() && key == startKey)
                    continue;
                page->ids.append(key.value(1).toByteArray());
                page->revs.append(key.value(2).toByteArray());
                docs.append(QVariantMap { { QStringLiteral("id"), QString::fromUtf8(page->ids.last()) },
                    { QStringLiteral("rev"), QString::fromUtf8(page->revs.last()) } });
            }
            if (!rows.isEmpty()) {
                const QVariantList last = rows.last().toMap().value(QStringLiteral("key")).toList();
                // A server that answers a full page ending where it began
                // would be asked for the same page for ever.
                if (more && last == startKey) {
                    result.listRead = false;
                    return result;
                }
                startKey = last;
            }
            if (page->ids.isEmpty())
                continue;
            page->read = std::make_unique<ReadAhead>(request);
            // A page that fails fails the export, which tells why.
            page->read->request().silent = true;
            page->read->post(QByteArrayLiteral("_bulk_get"), QVariantMap { { QStringLiteral("docs"), docs } },
                { { QStringLiteral("attachments"), QStringLiteral("true") },
                    { QStringLiteral("revs"), QStringLiteral("false") } });
            ++result.requests;
            pending.push_back(std::move(page));
            continue;
        }
        if (pending.empty())
            break;
        DocumentPage &page = *pending.front();
        ReadAhead &read = *page.read;
        const bool answered = read.wait();
        const QNetworkReply *reply = read.request().reply;
        // A page whose documents together are longer than one answer may
        // be is read document by document, each attachment on its own.
        if (answered && reply && reply->attribute(CurlAccessManager::OverLimitAttribute).toBool()) {
            writePage(page, QVariantMap());
        } else if (answered && read.answer().contains(QStringLiteral("results"))) {
            writePage(page, read.answer());
        } else {
            result.documentsRead = false;
            result.pageError = failureOf(read, answered);
            return result;
        }
        pending.pop_front();
    }
    return result;
}
