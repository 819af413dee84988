#include "database/json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

namespace {

// A member name as the parser compares it: its text when it has no escape,
// otherwise its decoded UTF-8 (a lone surrogate as its three bytes, which
// raw text cannot hold: the parser refuses them there), kept in decoded.
std::string_view nameKey(const char *begin, const char *end, std::deque<std::string> *decoded)
{
    if (std::find(begin, end, '\\') == end)
        return std::string_view(begin, size_t(end - begin));
    std::string key;
    const auto putUnit = [&key](uint c) {
        if (c < 0x80) {
            key += char(c);
        } else if (c < 0x800) {
            key += char(0xC0 | (c >> 6));
            key += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            key += char(0xE0 | (c >> 12));
            key += char(0x80 | ((c >> 6) & 0x3F));
            key += char(0x80 | (c & 0x3F));
        } else {
            key += char(0xF0 | (c >> 18));
            key += char(0x80 | ((c >> 12) & 0x3F));
            key += char(0x80 | ((c >> 6) & 0x3F));
            key += char(0x80 | (c & 0x3F));
        }
    };
    const auto hex = [end](const char *at, uint *unit) {
        if (end - at < 4)
            return false;
        *unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char lower = char(at[k] | 0x20);
            if (at[k] >= '0' && at[k] <= '9')
                *unit = *unit * 16 + uint(at[k] - '0');
            else if (lower >= 'a' && lower <= 'f')
                *unit = *unit * 16 + uint(lower - 'a' + 10);
            else
                return false;
        }
        return true;
    };
    for (const char *c = begin; c < end; ++c) {
        if (*c != '\\' || c + 1 >= end) {
            key += *c;
            continue;
        }
        ++c;
        uint unit = 0;
        switch (*c) {
        case 'b':
            key += '\b';
            break;
        case 'f':
            key += '\f';
            break;
        case 'n':
            key += '\n';
            break;
        case 'r':
            key += '\r';
            break;
        case 't':
            key += '\t';
            break;
        case 'u':
            if (!hex(c + 1, &unit)) {
                key += *c;
                break;
            }
            c += 4;
            if (unit >= 0xD800 && unit < 0xDC00 && end - c > 2 && c[1] == '\\' && c[2] == 'u') {
                uint low = 0;
                if (hex(c + 3, &low) && low >= 0xDC00 && low < 0xE000) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    c += 6;
                }
            }
            putUnit(unit);
            break;
        default: // \" \\ \/
            key += *c;
        }
    }
    decoded->push_back(std::move(key));
    return decoded->back();
}

// Whether a member cut from an object is JSON as it stood: its name, its
// value and the comma after it, read as the one member of an object.
bool cutMemberIsJson(const char *begin, const char *end)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (end > begin && isBlank(end[-1]))
        --end;
    if (end == begin || end[-1] != ',')
        return false;
    QByteArray member;
    member.reserve(int(end - begin) + 1);
    member.append('{');
    member.append(begin, int(end - begin - 1));
    member.append('}');
    QJsonParseError error;
    QJsonDocument::fromJson(member, &error);
    return error.error == QJsonParseError::NoError;
}

// Qt's reader keeps the last of the members of one object that have the
// same name, and leaks what the earlier ones hold. The earlier ones are cut
// from the text before it reads it: the text's structure is walked once
// (strings, brackets, commas), every object's names are compared, and an
// earlier member goes from its name up to the next member's name. What is
// cut is never read by the reader of the rest, so each cut member is read
// on its own: valid is false when one is no JSON. Text that is no JSON
// otherwise is left as it is: the reader refuses it anyway.
QByteArray withoutRepeatedNames(const QByteArray &text, bool *valid)
{
    *valid = true;
    struct Member
    {
        std::string_view key;
        int start;
        bool repeated;
    };
    struct Frame
    {
        bool object = false;
        bool expectName = false;
        std::vector<Member> members;
        std::unordered_map<std::string_view, size_t> index; // for objects of many members
    };
    constexpr size_t fewMembers = 16;
    // Text nested deeper than the reader takes is left whole, so that the
    // reader refuses it wherever the deepest value stands.
    constexpr size_t maxFrames = maxDepth + 1;
    // Kept from object to object: a reply holds many small ones.
    std::vector<Frame> frames;
    size_t depth = 0;
    std::deque<std::string> decoded;
    std::vector<std::pair<int, int>> cuts;
    const char *data = text.constData();
    const int size = text.size();

    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '"') {
            const int start = i;
            // The closing quote is the first one after an even number of
            // backslashes.
            for (;;) {
                const void *quote = std::memchr(data + i + 1, '"', size_t(size - i - 1));
                if (!quote)
                    return text;
                i = int(static_cast<const char *>(quote) - data);
                int backslashes = 0;
                while (data[i - 1 - backslashes] == '\\')
                    ++backslashes;
                if (backslashes % 2 == 0)
                    break;
            }
            if (depth == 0 || !frames[depth - 1].object || !frames[depth - 1].expectName)
                continue;
            Frame &frame = frames[depth - 1];
            frame.expectName = false;
            const Member member { nameKey(data + start + 1, data + i, &decoded), start, false };
            std::vector<Member> &members = frame.members;
            if (members.size() < fewMembers) {
                for (size_t m = members.size(); m-- > 0;) {
                    if (!members[m].repeated && members[m].key == member.key) {
                        members[m].repeated = true;
                        break;
                    }
                }
            } else {
                if (frame.index.empty()) {
                    for (size_t m = 0; m < members.size(); ++m) {
                        if (!members[m].repeated)
                            frame.index[members[m].key] = m;
                    }
                }
                const auto found = frame.index.find(member.key);
                if (found != frame.index.end()) {
                    members[found->second].repeated = true;
                    found->second = members.size();
                } else {
                    frame.index.emplace(member.key, members.size());
                }
            }
            members.push_back(member);
        } else if (c == '{' || c == '[') {
            if (depth >= maxFrames)
                return text;
            if (depth == frames.size())
                frames.emplace_back();
            Frame &frame = frames[depth++];
            frame.object = frame.expectName = c == '{';
            frame.members.clear();
            frame.index.clear();
        } else if (c == '}' || c == ']') {
            if (depth == 0 || frames[depth - 1].object != (c == '}'))
                return text;
            const std::vector<Member> &members = frames[--depth].members;
            for (size_t m = 0; m + 1 < members.size(); ++m) {
                if (members[m].repeated)
                    cuts.emplace_back(members[m].start, members[m + 1].start);
            }
        } else if (c == ',') {
            if (depth > 0 && frames[depth - 1].object)
                frames[depth - 1].expectName = true;
        }
    }
    if (cuts.empty() || depth != 0)
        return text;
    std::sort(cuts.begin(), cuts.end());
    QByteArray out;
    out.reserve(size);
    int from = 0;
    for (const auto &cut : cuts) {
        // A cut inside one made already goes with it.
        if (cut.first < from)
            continue;
        if (!cutMemberIsJson(data + cut.first, data + cut.second)) {
            *valid = false;
            return text;
        }
        out.append(data + from, cut.first - from);
        from = cut.second;
    }
    out.append(data + from, size - from);
    return out;
}

} // namespace

QVariant Json::parse(const QByteArray &text, bool *ok)
{
    if (ok)
        *ok = false;
    // The text comes from outside: running out of memory on it fails this
    // text only.
    try {
        const QByteArray trimmed = text.trimmed();
        // JSON carries a zero character only escaped. Qt's reader takes a
        // raw one in a text, but compares names only up to it, so two names
        // that differ after it would be read as one.
        if (trimmed.isEmpty() || std::memchr(trimmed.constData(), 0, size_t(trimmed.size())))
            return QVariant();
        QJsonParseError error;
        // QJsonDocument only takes objects and arrays at the top; wrap the
        // text so that scalars parse as well.
        bool cutsValid = false;
        const QByteArray unique = withoutRepeatedNames("[" + trimmed + "]", &cutsValid);
        if (!cutsValid)
            return QVariant();
        const QJsonDocument doc = QJsonDocument::fromJson(unique, &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
            return QVariant();
        QVariant value = fromJson(doc.array().first());
        if (ok)
            *ok = true;
        return value;
    } catch (...) {
        return QVariant();
    }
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
