#include "store/dump_format.h"

#include "database/message.h"
#include "database/request.h"

#include <QEventLoop>
#include <QIODevice>
#include <QLocale>
#include <QNetworkReply>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <deque>
#include <memory>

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

// The line of doc, its attachments already in their inline form.
QByteArray serializedForm(QVariantMap doc)
{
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
    if (doc.contains(QStringLiteral("_attachments"))) {
        const QVariantMap stored = doc.value(QStringLiteral("_attachments")).toMap();
        QVariantMap inlined;
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            QVariantMap entry;
            entry.insert(QStringLiteral("content_type"),
                it.value().toMap().value(QStringLiteral("content_type")).toString());
            entry.insert(QStringLiteral("data"), QString::fromLatin1(attachments.value(it.key()).toBase64()));
            inlined.insert(it.key(), entry);
        }
        doc.insert(QStringLiteral("_attachments"), inlined);
    }
    return serializedForm(doc);
}

namespace {

// Whether text is Base64 as a server writes it and QByteArray::toBase64()
// would write its bytes again: the alphabet, groups of four, padding only at
// the end.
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

// The export form of a document read with its attachments inline, when it
// is the revision the export wants and every attachment came with its data.
// The server's Base64 is what the dump holds: it goes into the line as it
// came, unless it is written otherwise than the dump writes it.
QByteArray fromPageRow(const QVariantMap &row, const QByteArray &rev, bool *usable)
{
    *usable = false;
    QVariantMap doc = row.value(QStringLiteral("doc")).toMap();
    if (row.contains(QStringLiteral("error")) || !doc.contains(QStringLiteral("doctype"))
        || doc.value(QStringLiteral("_rev")).toByteArray() != rev)
        return QByteArray();
    const auto stored = doc.constFind(QStringLiteral("_attachments"));
    if (stored != doc.constEnd()) {
        const QVariantMap attachments = stored.value().toMap();
        QVariantMap inlined;
        for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
            const QVariantMap entry = it.value().toMap();
            const QVariant data = entry.value(QStringLiteral("data"));
            if (data.userType() != QMetaType::QString)
                return QByteArray();
            QString text = data.toString();
            if (!isPlainBase64(text))
                text = QString::fromLatin1(QByteArray::fromBase64(text.toLatin1()).toBase64());
            inlined.insert(it.key(),
                QVariantMap { { QStringLiteral("content_type"),
                                  entry.value(QStringLiteral("content_type")).toString() },
                    { QStringLiteral("data"), text } });
        }
        doc.insert(QStringLiteral("_attachments"), inlined);
    }
    *usable = true;
    return serializedForm(doc);
}

// Pages of documents a database export reads at the same time.
constexpr int pagesInFlight = 3;

// One page of the export view whose documents are being read, by keys, by a
// request object of its own that answers when the server does.
struct PageRead
{
    QList<QByteArray> ids;
    QList<QByteArray> revs;
    QScopedPointer<REQUEST> reader;
    QVariantMap answer;
    bool done = false;
};

} // namespace

DUMP_FORMAT::ExportResult DUMP_FORMAT::exportDatabase(
    REQUEST *request, QIODevice *device, const Progress &progress)
{
    ExportResult result;
    int total = 0;
    int done = 0;
    // Lines go to the device in the view's order as soon as the documents
    // of their page have come; up to pagesInFlight pages are read at once,
    // the next page of the view asked for meanwhile. Nothing of a page is
    // kept once its lines are written.
    std::deque<std::unique_ptr<PageRead>> pending;
    const auto writePage = [&](PageRead &page) {
        QHash<QByteArray, QVariantMap> read;
        for (const QVariant &row : page.answer.value(QStringLiteral("rows")).toList()) {
            const QVariantMap map = row.toMap();
            read.insert(map.value(QStringLiteral("id")).toByteArray(), map);
        }
        for (int i = 0; i < page.ids.size(); ++i) {
            const QByteArray &id = page.ids.at(i);
            bool usable = false;
            QByteArray line;
            const auto row = read.constFind(id);
            if (row != read.constEnd())
                line = fromPageRow(row.value(), page.revs.at(i), &usable);
            // A document that changed or went since the view was read, or
            // whose page failed, is read on its own; only then can it be lost.
            if (!usable) {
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
            if (progress)
                progress(++done, qMax(total, done), id);
        }
    };
    const auto waitFor = [&](PageRead &page) {
        if (page.done)
            return;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(page.reader.data(), &REQUEST::data, &loop, &QEventLoop::quit);
        timer.start(qMax(1, request->timeout));
        loop.exec();
        // No answer in time: the page is read document by document.
        if (!page.done)
            page.reader.reset();
    };

    QueryItems pageQuery { { QStringLiteral("include_docs"), QStringLiteral("true") },
        { QStringLiteral("attachments"), QStringLiteral("true") } };
    QVariantList startKey;
    bool more = true;
    bool listRead = true;
    while (more || !pending.empty()) {
        if (more && int(pending.size()) < pagesInFlight) {
            QueryItems query { { QStringLiteral("limit"), QString::number(pageSize + 1) } };
            if (!startKey.isEmpty()) {
                query.append(
                    qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(startKey))));
                query.append(qMakePair(
                    QStringLiteral("startkey_docid"), QString::fromUtf8(REQUEST::json(startKey.value(1)))));
            }
            const QVariantMap answer
                = request->get(QByteArrayLiteral("_design/lists/_view/all-documents-export"), query);
            ++result.requests;
            if (!answer.contains(QStringLiteral("rows"))) {
                // The rest of the list is unknown: the dump would be short.
                listRead = false;
                break;
            }
            if (startKey.isEmpty())
                total = answer.value(QStringLiteral("total_rows")).toInt();
            const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
            // One row past the page tells where the next one starts.
            more = rows.size() > pageSize;
            if (more)
                startKey = rows.at(pageSize).toMap().value(QStringLiteral("key")).toList();
            auto page = std::make_unique<PageRead>();
            for (int i = 0; i < qMin(rows.size(), pageSize); ++i) {
                const QVariantList key = rows.at(i).toMap().value(QStringLiteral("key")).toList();
                page->ids.append(key.value(1).toByteArray());
                page->revs.append(key.value(2).toByteArray());
            }
            if (page->ids.isEmpty())
                continue;
            // The documents of the page come with the same rows of the view:
            // the server reads them beside its index, much quicker than by
            // keys.
            QueryItems docsQuery = pageQuery;
            const QVariantList first = rows.first().toMap().value(QStringLiteral("key")).toList();
            const QVariantList last
                = rows.at(page->ids.size() - 1).toMap().value(QStringLiteral("key")).toList();
            docsQuery.append(qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(first))));
            docsQuery.append(qMakePair(
                QStringLiteral("startkey_docid"), QString::fromUtf8(REQUEST::json(first.value(1)))));
            // The key holds the id: it names one row, endkey included.
            docsQuery.append(qMakePair(QStringLiteral("endkey"), QString::fromUtf8(REQUEST::json(last))));
            page->reader.reset(new REQUEST(request));
            page->reader->setParent(nullptr);
            page->reader->synchronous = false;
            // A page that fails is read again document by document, which
            // tells what cannot be read.
            page->reader->silent = true;
            PageRead *read = page.get();
            QObject::connect(
                read->reader.data(), &REQUEST::data, read->reader.data(), [read](const QVariantMap &answer) {
                    read->answer = answer;
                    read->done = true;
                });
            read->reader->get(QByteArrayLiteral("_design/lists/_view/all-documents-export"), docsQuery);
            ++result.requests;
            pending.push_back(std::move(page));
            continue;
        }
        PageRead &page = *pending.front();
        waitFor(page);
        writePage(page);
        pending.pop_front();
    }
    result.listRead = listRead;
    result.total = done;
    return result;
}
