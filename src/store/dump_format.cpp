#include "store/dump_format.h"

#include "database/message.h"
#include "database/request.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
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
    doc.remove(QStringLiteral("_rev"));

    if (doc.contains(QStringLiteral("_attachments"))) {
        const QVariantMap stored = doc.value(QStringLiteral("_attachments")).toMap();
        const QByteArray docId = doc.value(QStringLiteral("_id")).toByteArray();
        QVariantMap inlined;
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            const QByteArray bytes = request->getRaw(docId, it.key());
            // getRaw hands back the body of any answer, an error text
            // included; only an answer without error carries the bytes.
            if (!request->reply || request->reply->error() != QNetworkReply::NoError)
                return QByteArray();
            QVariantMap entry;
            entry.insert(QStringLiteral("content_type"), it.value().toMap().value(QStringLiteral("content_type")).toString());
            entry.insert(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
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
                                  .arg(QString::fromUtf8(id))));
        return QByteArray();
    }
    return text;
}

DUMP_FORMAT::ExportResult DUMP_FORMAT::exportDatabase(REQUEST *request, QIODevice *device)
{
    ExportResult result;
    const QVariantMap answer = request->get(QByteArrayLiteral("_design/lists/_view/all-documents-export"));
    ++result.requests;
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
        const QByteArray id = key.value(1).toByteArray();
        const QByteArray rev = key.value(2).toByteArray();
        const QByteArray line = exportJson(request, id, rev);
        ++result.requests;
        if (line.isEmpty()) {
            ++result.failed;
            continue;
        }
        device->write(line);
        device->write("\n");
        ++result.written;
    }
    return result;
}
