#include "database/json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {

QVariant fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) {
            if (d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
                return int(d);
            return qlonglong(d);
        }
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        const QJsonArray array = value.toArray();
        list.reserve(array.size());
        for (const QJsonValue &v : array)
            list.append(fromJson(v));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

// The parser takes 1,024 nested arrays and objects, one of them the array
// that parse() wraps around the text: deeper values could be written but
// not read back, and would only exhaust the stack on the way.
constexpr int maxDepth = 1023;

// QJsonDocument writes every number through a double, so integers beyond
// 2^53 would come out rounded (2^64-1 as 18446744073709552000). Such an
// integer goes into the tree as a marker text, "<nonce><index>", and its
// digits replace the marker, quotes included, in the written text.
struct ExactIntegers
{
    QString nonce;
    QList<QByteArray> digits;

    QJsonValue marker(const QByteArray &text)
    {
        if (nonce.isEmpty())
            nonce = QUuid::createUuid().toString(QUuid::Id128);
        digits.append(text);
        return QString(nonce + QString::number(digits.size() - 1));
    }
};

constexpr qlonglong exactDoubleLimit = qlonglong(1) << 53;

bool toJson(const QVariant &value, QJsonValue *out, ExactIntegers *exact, int depth = 0)
{
    switch (int(value.userType())) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        *out = QJsonValue(QJsonValue::Null);
        return true;
    case QMetaType::Bool:
        *out = value.toBool();
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong n = value.toLongLong();
        if (n >= -exactDoubleLimit && n <= exactDoubleLimit)
            *out = double(n);
        else
            *out = exact->marker(QByteArray::number(n));
        return true;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        if (n <= qulonglong(exactDoubleLimit))
            *out = double(n);
        else
            *out = exact->marker(QByteArray::number(n));
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return false;
        *out = d;
        return true;
    }
    case QMetaType::QString:
        *out = value.toString();
        return true;
    case QMetaType::QByteArray:
        *out = QString::fromUtf8(value.toByteArray());
        return true;
    case QMetaType::QStringList: {
        if (depth >= maxDepth)
            return false;
        QJsonArray array;
        for (const QString &s : value.toStringList())
            array.append(s);
        *out = array;
        return true;
    }
    case QMetaType::QVariantList: {
        if (depth >= maxDepth)
            return false;
        QJsonArray array;
        for (const QVariant &v : value.toList()) {
            QJsonValue item;
            if (!toJson(v, &item, exact, depth + 1))
                return false;
            array.append(item);
        }
        *out = array;
        return true;
    }
    case QMetaType::QVariantMap: {
        if (depth >= maxDepth)
            return false;
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            QJsonValue item;
            if (!toJson(it.value(), &item, exact, depth + 1))
                return false;
            object.insert(it.key(), item);
        }
        *out = object;
        return true;
    }
    case QMetaType::QVariantHash: {
        if (depth >= maxDepth)
            return false;
        QJsonObject object;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) {
            QJsonValue item;
            if (!toJson(it.value(), &item, exact, depth + 1))
                return false;
            object.insert(it.key(), item);
        }
        *out = object;
        return true;
    }
    // Documents keep date-times as ISO 8601 local time without zone or
    // milliseconds ("2014-05-29T07:11:20"); QVariant's own text would add
    // the milliseconds. An invalid one is the empty text.
    case QMetaType::QDate:
        *out = value.toDate().toString(Qt::ISODate);
        return true;
    case QMetaType::QTime:
        *out = value.toTime().toString(Qt::ISODate);
        return true;
    case QMetaType::QDateTime:
        *out = value.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        return true;
    case QMetaType::QUrl:
    case QMetaType::QUuid:
    case QMetaType::QChar:
        *out = value.toString();
        return true;
    default:
        break;
    }
    if (value.canConvert<QVariantList>() && value.userType() != QMetaType::QString) {
        QJsonValue list;
        if (toJson(QVariant(value.toList()), &list, exact, depth)) {
            *out = list;
            return true;
        }
    }
    return false;
}

} // namespace

QVariant Json::parse(const QByteArray &text, bool *ok)
{
    const QByteArray trimmed = text.trimmed();
    QJsonParseError error;
    // QJsonDocument only takes objects and arrays at the top; wrap the text
    // so that scalars parse as well.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]", &error);
    const bool valid = !trimmed.isEmpty() && error.error == QJsonParseError::NoError && doc.isArray()
        && doc.array().size() == 1;
    if (ok)
        *ok = valid;
    if (!valid)
        return QVariant();
    return fromJson(doc.array().first());
}

namespace {

QByteArray compactText(const QJsonValue &json)
{
    // Objects and arrays are documents of their own; a scalar goes inside
    // an array that is stripped again. (No copy for the large ones: a
    // document with inline attachments can be hundreds of megabytes.)
    if (json.isObject())
        return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    if (json.isArray())
        return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    QJsonArray wrapper;
    wrapper.append(json);
    QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// Puts the digits of the exact integers in place of their markers. False
// when the nonce stands anywhere else in the text (a text of the value
// holds it): a marker must not be told from data by guessing.
bool placeExactDigits(const QByteArray &text, const ExactIntegers &exact, QByteArray *out)
{
    const QByteArray nonce = exact.nonce.toLatin1();
    if (text.count(nonce) != exact.digits.size())
        return false;
    out->clear();
    out->reserve(text.size());
    int from = 0;
    for (int at = text.indexOf(nonce); at >= 0; at = text.indexOf(nonce, from)) {
        // Every occurrence is a marker text: a quote, the nonce, the
        // index, a quote.
        const int close = text.indexOf('"', at);
        const int index = text.mid(at + nonce.size(), close - at - nonce.size()).toInt();
        out->append(text.constData() + from, at - 1 - from);
        out->append(exact.digits.at(index));
        from = close + 1;
    }
    out->append(text.constData() + from, text.size() - from);
    return true;
}

} // namespace

QByteArray Json::serialize(const QVariant &value, bool *ok)
{
    // A new nonce for the rare value whose own texts hold the first one.
    for (int attempt = 0; attempt < 4; ++attempt) {
        QJsonValue json;
        ExactIntegers exact;
        const bool valid = toJson(value, &json, &exact);
        if (!valid)
            break;
        const QByteArray text = compactText(json);
        if (exact.digits.isEmpty()) {
            if (ok)
                *ok = true;
            return text;
        }
        QByteArray placed;
        if (placeExactDigits(text, exact, &placed)) {
            if (ok)
                *ok = true;
            return placed;
        }
    }
    if (ok)
        *ok = false;
    return QByteArray();
}
