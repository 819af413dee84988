#include "store/dump_format.h"

#include "database/message.h"
#include "database/request.h"

#include <QIODevice>
#include <QLocale>
#include <QNetworkReply>
#include <QStringList>
#include <QTemporaryFile>

#include <cmath>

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

QByteArray DUMP_FORMAT::exportForm(QVariantMap doc, const QHash<QString, QByteArray> &attachments)
{
    doc.remove(QStringLiteral("_rev"));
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

    bool ok = false;
    const QByteArray text = serialize(doc, &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE(tr("An error occured"),
            tr("Sorry, an error occured when exporting document.Could not serialize the "
               "object to json.\n\nID:\n\n%1")
                .arg(doc.value(QStringLiteral("_id")).toString())));
        return QByteArray();
    }
    return text;
}

namespace {

// The export form of a document read with its attachments inline, when it
// is the revision the export wants and every attachment came with its data.
QByteArray fromPageRow(const QVariantMap &row, const QByteArray &rev, bool *usable)
{
    *usable = false;
    const QVariantMap doc = row.value(QStringLiteral("doc")).toMap();
    if (row.contains(QStringLiteral("error")) || !doc.contains(QStringLiteral("doctype"))
        || doc.value(QStringLiteral("_rev")).toByteArray() != rev)
        return QByteArray();
    QHash<QString, QByteArray> bytes;
    const QVariantMap stored = doc.value(QStringLiteral("_attachments")).toMap();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QVariant data = it.value().toMap().value(QStringLiteral("data"));
        if (data.userType() != QMetaType::QString)
            return QByteArray();
        bytes.insert(it.key(), QByteArray::fromBase64(data.toString().toLatin1()));
    }
    *usable = true;
    return DUMP_FORMAT::exportForm(doc, bytes);
}

// Lines of the dump held in a temporary file while the database is read in
// id order, to be written out later in the order of the export view.
struct Spool
{
    struct Place
    {
        qint64 offset = 0;
        int size = 0;
    };
    QTemporaryFile file;
    QHash<QByteArray, Place> places;

    bool add(const QByteArray &id, const QByteArray &line)
    {
        Place place { file.pos(), int(line.size()) };
        if (file.write(line) != line.size())
            return false;
        places.insert(id, place);
        return true;
    }
    QByteArray take(const QByteArray &id)
    {
        const Place place = places.value(id);
        if (!file.seek(place.offset))
            return QByteArray();
        const QByteArray line = file.read(place.size);
        return line.size() == place.size ? line : QByteArray();
    }
};

} // namespace

DUMP_FORMAT::ExportResult DUMP_FORMAT::exportDatabase(
    REQUEST *request, QIODevice *device, const Progress &progress)
{
    ExportResult result;
    const QVariantMap answer = request->get(QByteArrayLiteral("_design/lists/_view/all-documents-export"));
    ++result.requests;
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    result.listRead = answer.contains(QStringLiteral("rows"));
    result.total = rows.size();

    QList<QByteArray> ids;
    QList<QByteArray> revs;
    QHash<QByteArray, QByteArray> wanted;
    ids.reserve(rows.size());
    revs.reserve(rows.size());
    for (const QVariant &row : rows) {
        const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
        ids.append(key.value(1).toByteArray());
        revs.append(key.value(2).toByteArray());
        wanted.insert(ids.last(), revs.last());
    }
    int done = 0;

    // The documents are read in the database's own id order, in pages (the
    // cheapest read a server offers), their lines held aside until the
    // export order is known to be complete. Whatever that pass did not bring
    // as wanted (a page failed, a document changed or went since the view
    // was read, an attachment came as a stub) is read below by keys.
    Spool spool;
    if (!rows.isEmpty() && spool.file.open()) {
        QByteArray startId;
        bool more = true;
        while (more && spool.places.size() < wanted.size()) {
            QueryItems query { { QStringLiteral("include_docs"), QStringLiteral("true") },
                { QStringLiteral("attachments"), QStringLiteral("true") },
                { QStringLiteral("limit"), QString::number(pageSize + 1) } };
            if (!startId.isNull())
                query.append(qMakePair(QStringLiteral("startkey"),
                    QString::fromUtf8(REQUEST::json(QString::fromUtf8(startId)))));
            const QVariantMap page = request->get(QByteArrayLiteral("_all_docs"), query);
            ++result.requests;
            if (!page.contains(QStringLiteral("rows")))
                break;
            const QVariantList pageRows = page.value(QStringLiteral("rows")).toList();
            // One row past the page tells where the next one starts.
            more = pageRows.size() > pageSize;
            const int last = more ? pageSize : pageRows.size();
            for (int k = 0; k < last; ++k) {
                const QVariantMap row = pageRows.at(k).toMap();
                const QByteArray id = row.value(QStringLiteral("id")).toByteArray();
                const auto it = wanted.constFind(id);
                if (it == wanted.constEnd() || spool.places.contains(id))
                    continue;
                bool usable = false;
                const QByteArray line = fromPageRow(row, it.value(), &usable);
                if (!usable || line.isEmpty() || !spool.add(id, line))
                    continue;
                if (progress)
                    progress(++done, rows.size(), id);
            }
            if (more)
                startId = pageRows.at(pageSize).toMap().value(QStringLiteral("id")).toByteArray();
        }
    }

    QueryItems pageQuery;
    pageQuery.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
    pageQuery.append(qMakePair(QStringLiteral("attachments"), QStringLiteral("true")));
    for (int start = 0; start < rows.size(); start += pageSize) {
        const int end = qMin(rows.size(), start + pageSize);
        QVariantList keys;
        for (int i = start; i < end; ++i) {
            if (!spool.places.contains(ids.at(i)))
                keys.append(QString::fromUtf8(ids.at(i)));
        }
        QHash<QByteArray, QVariantMap> read;
        if (!keys.isEmpty()) {
            const QVariantMap page = request->post(
                QByteArrayLiteral("_all_docs"), QVariantMap { { QStringLiteral("keys"), keys } }, pageQuery);
            ++result.requests;
            const QVariantList pageRows = page.value(QStringLiteral("rows")).toList();
            if (page.contains(QStringLiteral("rows")) && pageRows.size() == keys.size()) {
                for (int k = 0; k < keys.size(); ++k)
                    read.insert(keys.at(k).toByteArray(), pageRows.at(k).toMap());
            }
        }
        for (int i = start; i < end; ++i) {
            const QByteArray &id = ids.at(i);
            QByteArray line;
            const bool spooled = spool.places.contains(id);
            if (spooled)
                line = spool.take(id);
            if (line.isEmpty()) {
                bool usable = false;
                const auto it = read.constFind(id);
                if (it != read.constEnd())
                    line = fromPageRow(it.value(), revs.at(i), &usable);
                // Only a document read on its own can be lost.
                if (!usable) {
                    line = exportJson(request, id, revs.at(i));
                    ++result.requests;
                }
                if (progress && !spooled)
                    progress(++done, rows.size(), id);
            }
            if (line.isEmpty()) {
                ++result.failed;
            } else {
                device->write(line);
                device->write("\n");
                ++result.written;
            }
        }
    }
    return result;
}
