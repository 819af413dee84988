/*
 * Turns the bytes of a vCard file into person documents. importRecords reads them all, fileCodec
 * settles the text codec, contentLines unfolds the text into Property records, and processProperty
 * takes these in file order. Between BEGIN and END the values gather in m_person, while addresses,
 * URLs and birthdays that are no whole date wait in lists of their own, because the preferred
 * address or URL is known only once the card ends. finishCard merges those lists into m_person and
 * has to run before saveDocument hands the map to addPerson. BEGIN resets this state, so nothing
 * carries over from one card to the next.
 */
#include "import/import_data_vcf.h"

#include "store/fields_person.h"
#include "widgets/picturereader.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The nine properties whose text goes into the description, each under its
// own caption.
QString captionOf(const QByteArray &name)
{
    if (name == "ORG")
        return IMPORT_DATA_vcf::tr("Company");
    if (name == "TITLE")
        return IMPORT_DATA_vcf::tr("Title");
    if (name == "SOURCE")
        return IMPORT_DATA_vcf::tr("Source");
    if (name == "ROLE")
        return IMPORT_DATA_vcf::tr("Role");
    if (name == "NOTE")
        return IMPORT_DATA_vcf::tr("Note");
    if (name == "MAILER")
        return IMPORT_DATA_vcf::tr("Mailer");
    if (name == "LABEL")
        return IMPORT_DATA_vcf::tr("Label");
    if (name == "CATEGORIES")
        return IMPORT_DATA_vcf::tr("Categories");
    if (name == "AGENT")
        return IMPORT_DATA_vcf::tr("Agent");
    // A null caption tells processProperty to skip the property, so VERSION or an extension
    // property leaves no trace in the person.
    return QString();
}

// vCard 2.1 allows a parameter without a name, so a bare word may be an encoding as well as a
// type. typeWords uses this to keep encodings out of the type labels.
bool isEncodingWord(const QByteArray &word)
{
    return word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "B" || word == "8BIT" || word == "7BIT";
}

// Splits at sep outside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray &text, char sep)
{
    // The quotes stay in the pieces, for unquoted to remove later. There is at least one piece
    // even for empty text, which lets contentLines take the first without a check. Splitting
    // TEL;TYPE="a;b" at ";" gives TEL and TYPE="a;b".
    QList<QByteArray> pieces;
    QByteArray piece;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == sep && !quoted) {
            pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    pieces.append(piece);
    return pieces;
}

// A quoted parameter value may hold a colon, as in ADR;LABEL="Main: 1":;;Street, where the value
// begins after the second colon. With a quote left open no later colon counts, and the result is
// -1.
int firstColonOutsideQuotes(const QByteArray &line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted)
            return i;
    }
    return -1;
}

QByteArray unquoted(const QByteArray &value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

QByteArray decodeQuotedPrintable(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // An "=" without two hex digits after it is kept as it stands, so a damaged value loses no
        // characters. "=41" becomes "A", while "=4" at the end stays "=4".
        if (c == '=' && i + 2 < value.size()) {
            bool ok = false;
            const int byte = value.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// PREF=1 (vCard 4.0) is the most preferred; the type PREF (2.1, 3.0)
// counts as that; without either a property comes after every preferred one.
int cardPreference(const IMPORT_DATA_vcf::Property &property)
{
    bool ok = false;
    const int pref = property.param("PREF").toInt(&ok);
    if (ok && pref > 0)
        return pref;
    // vCard 4.0 numbers its preferences from 1 to 100, so 101 puts a property without one just
    // behind them.
    return property.typeWords().contains(QLatin1String("PREF")) ? 1 : 101;
}

QString cardTypes(const IMPORT_DATA_vcf::Property &property)
{
    QStringList words = property.typeWords();
    words.removeAll(QStringLiteral("PREF"));
    return words.join(QStringLiteral(", ")).toLower();
}

// The type of a picture from its first bytes, for a photo whose parameters
// name none.
bool validUtf8(const QByteArray &data)
{
    QTextCodec::ConverterState state;
    // invalidChars counts malformed sequences, while remainingChars tells of one cut off at the
    // end of the data. Both must be 0 for the data to pass.
    QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace

QStringList IMPORT_DATA_vcf::Property::typeWords() const
{
    QStringList words;
    for (const QByteArray &param : params) {
        const int eq = param.indexOf('=');
        // Without "=" this is the bare form of vCard 2.1, as in TEL;HOME;VOICE. Both forms end up
        // in one list, in the order of the file.
        if (eq < 0) {
            if (!param.isEmpty() && !isEncodingWord(param))
                words.append(QString::fromUtf8(param));
            continue;
        }
        if (param.left(eq) != "TYPE")
            continue;
        // The quotes have to go before the split: TYPE="HOME,VOICE" would otherwise give words
        // with a stray quote at either end.
        for (const QByteArray &word : unquoted(param.mid(eq + 1)).split(',')) {
            if (!word.isEmpty())
                words.append(QString::fromUtf8(word));
        }
    }
    return words;
}

// Returns the first parameter of that name, without its quotes. The name must be given in upper
// case, as contentLines stores it. A missing parameter and an empty one both give an empty result.
QByteArray IMPORT_DATA_vcf::Property::param(const QByteArray &name) const
{
    for (const QByteArray &p : params) {
        if (p.startsWith(name + '='))
            return unquoted(p.mid(name.size() + 1));
    }
    return QByteArray();
}

bool IMPORT_DATA_vcf::Property::quotedPrintable() const
{
    // Covers the bare word of vCard 2.1 and the ENCODING parameter. Exact comparison is enough
    // because contentLines has upper-cased both.
    return params.contains("QUOTED-PRINTABLE") || param("ENCODING") == "QUOTED-PRINTABLE";
}

bool IMPORT_DATA_vcf::Property::base64() const
{
    const QByteArray encoding = param("ENCODING");
    return params.contains("BASE64") || encoding == "BASE64" || encoding == "B";
}

QTextCodec *IMPORT_DATA_vcf::fileCodec(QByteArray &data)
{
    if (QTextCodec *bom = QTextCodec::codecForUtfText(data, nullptr)) {
        // 106 is the MIB number of UTF-8. The other encodings are converted to UTF-8 here because
        // contentLines looks for line ends, colons and semicolons as single bytes.
        if (bom->mibEnum() != 106) { // UTF-16 or UTF-32
            data = bom->toUnicode(data).toUtf8();
            return QTextCodec::codecForName("UTF-8");
        }
        // Drops the three bytes of the UTF-8 mark. Left in place they would become part of the
        // first property name, and the BEGIN of the first card would not be recognised.
        data = data.mid(3);
        return bom;
    }
    // Plain ASCII passes this test too, so the system's codec is used only for data that has bytes
    // UTF-8 does not allow.
    if (validUtf8(data))
        return QTextCodec::codecForName("UTF-8");
    return QTextCodec::codecForLocale();
}

QList<IMPORT_DATA_vcf::Property> IMPORT_DATA_vcf::contentLines(const QByteArray &text)
{
    // Physical lines, whatever their ends. "\r\r\n" is one line end: a
    // file with CRLF ends that went through a text-mode write once more.
    QList<QByteArray> lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\n' || text.at(i) == '\r') {
            lines.append(text.mid(start, i - start));
            // The longer line end is tested first. For "A\r\r\nB" the index moves from 1 to 3 and
            // the next line starts at 4; taken singly, the extra "\r" would add an empty line and
            // cut a folded value off from its continuation.
            if (text.at(i) == '\r' && text.mid(i + 1, 2) == "\r\n")
                i += 2;
            else if (text.at(i) == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    // The last line may lack a line end.
    if (start < text.size())
        lines.append(text.mid(start));

    QList<Property> properties;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray logical = lines.at(i);
        // Taken before the loop below moves i over the continuation lines, so that messages name
        // the line where the property begins.
        const int firstLine = i + 1;
        if (logical.trimmed().isEmpty())
            continue;
        for (;;) {
            const int next = i + 1;
            if (next >= lines.size())
                break;
            const QByteArray &following = lines.at(next);
            // Exactly one blank is removed, the one that marks the fold. Further blanks belong to
            // the value.
            if (!following.isEmpty() && (following.at(0) == ' ' || following.at(0) == '\t')) {
                logical += following.mid(1);
                ++i;
                continue;
            }
            // A soft line break of a quoted-printable value (vCard 2.1).
            const int colon = firstColonOutsideQuotes(logical);
            // The colon is searched anew on each round because folding may have only just
            // completed the head. The encoding is looked for in the head alone, so a value that
            // merely mentions QUOTED-PRINTABLE, or a base64 value ending in "=", does not swallow
            // the next line.
            if (colon >= 0 && logical.endsWith('=')
                && logical.left(colon).toUpper().contains("QUOTED-PRINTABLE")) {
                logical.chop(1);
                logical += following;
                ++i;
                continue;
            }
            break;
        }

        const int colon = firstColonOutsideQuotes(logical);
        if (colon < 0)
            continue;
        // From here item1.tel;type="home,voice";pref=1:+49 becomes the name TEL, the params
        // TYPE="HOME,VOICE" and PREF=1, and the value +49. A line without a colon has been skipped
        // without a message.
        QList<QByteArray> head = splitOutsideQuotes(logical.left(colon), ';');
        Property property;
        property.line = firstLine;
        QByteArray name = head.takeFirst().trimmed().toUpper();
        const int dot = name.lastIndexOf('.');
        if (dot >= 0)
            name = name.mid(dot + 1); // a group prefix, as in "item1.TEL"
        property.name = name;
        for (const QByteArray &param : qAsConst(head)) {
            const int eq = param.indexOf('=');
            // Names are compared upper-cased; so are type words. Other
            // values (a charset, a media type) stay as written.
            if (eq < 0) {
                property.params.append(param.trimmed().toUpper());
            } else {
                const QByteArray key = param.left(eq).trimmed().toUpper();
                QByteArray value = param.mid(eq + 1).trimmed();
                if (key == "TYPE" || key == "ENCODING" || key == "VALUE")
                    value = value.toUpper();
                property.params.append(key + '=' + value);
            }
        }
        property.value = logical.mid(colon + 1);
        properties.append(property);
    }
    return properties;
}

QString IMPORT_DATA_vcf::decodedValue(const Property &property, QTextCodec *codec)
{
    // Quoted-printable has to be undone on the bytes, before the codec runs, because one character
    // may be spread over several escapes: "=C3=A4" is a single letter in UTF-8.
    QByteArray bytes = property.value;
    if (property.quotedPrintable())
        bytes = decodeQuotedPrintable(bytes);
    const QByteArray charset = property.param("CHARSET");
    if (!charset.isEmpty()) {
        // A charset that Qt does not know leaves the file's codec in force.
        if (QTextCodec *named = QTextCodec::codecForName(charset))
            codec = named;
    }
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(bytes);
}

// Works in a single pass, so an escaped backslash is used up with its pair: two backslashes and an
// "n" give a backslash and an "n", not a line break. An unknown escape or a backslash at the very
// end stays as written.
QString IMPORT_DATA_vcf::unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(i + 1);
            if (n == QLatin1Char('n') || n == QLatin1Char('N')) {
                out.append(QLatin1Char('\n'));
                ++i;
                continue;
            }
            if (n == QLatin1Char(',') || n == QLatin1Char(';') || n == QLatin1Char('\\')
                || n == QLatin1Char(':') || n == QLatin1Char('"')) {
                out.append(n);
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QStringList IMPORT_DATA_vcf::splitValue(const QString &value)
{
    QStringList pieces;
    QString piece;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            // Copies the backslash and the character after it together, so that an escaped ";"
            // does not split. The escapes are resolved only once a piece is complete:
            // "Doe\;Co;Jane" gives "Doe;Co" and "Jane". Empty pieces are kept, since the position
            // of a piece carries its meaning.
            piece.append(c);
            piece.append(value.at(++i));
            continue;
        }
        if (c == QLatin1Char(';')) {
            pieces.append(unescape(piece));
            piece.clear();
            continue;
        }
        piece.append(c);
    }
    pieces.append(unescape(piece));
    return pieces;
}

IMPORT_DATA_vcf::IMPORT_DATA_vcf(QTextStream *stream, const QByteArray &projectId)
    : IMPORT_DATA_plugin(stream, projectId)
{
}

QString IMPORT_DATA_vcf::where() const
{
    return tr("card %1 (line %2)").arg(m_cards).arg(m_cardLine);
}

void IMPORT_DATA_vcf::importRecords()
{
    // The bytes themselves: the codec is the file's (a byte-order mark, or
    // UTF-8 when the file is valid UTF-8) or a property's own charset.
    QIODevice *device = stream->device();
    QByteArray data;
    if (device) {
        // The stream may have been read from already, so the device goes back to its start.
        // Reading the device directly also avoids the stream's own decoding.
        device->seek(0);
        data = device->readAll();
    } else if (stream->string()) {
        data = stream->string()->toUtf8();
    }
    m_codec = fileCodec(data);
    const QList<Property> properties = contentLines(data);

    // Counted ahead with the same test that processProperty uses for BEGIN, so that the progress
    // ends exactly at the total.
    m_total = 0;
    for (const Property &p : properties) {
        if (p.name == "BEGIN" && p.value.trimmed().toUpper() == "VCARD")
            ++m_total;
    }
    for (const Property &p : properties) {
        // Stopping within a card leaves that card unsaved, and without the message about a missing
        // END.
        if (stopped())
            return;
        processProperty(p);
    }
    if (m_inCard)
        fail(where(), tr("the card has no END:VCARD"));
}

void IMPORT_DATA_vcf::processProperty(const Property &property)
{
    const QByteArray &name = property.name;
    if (name == "BEGIN" && property.value.trimmed().toUpper() == "VCARD") {
        // The unfinished card is reported and dropped, not saved. This must come before the
        // counters change, because where() still has to name the old card.
        if (m_inCard)
            fail(where(), tr("the card has no END:VCARD"));
        m_inCard = true;
        m_person.clear();
        m_addresses.clear();
        m_urls.clear();
        m_keptLines.clear();
        m_kept.clear();
        ++m_cards;
        m_cardLine = property.line;
        emit sigProgress(m_cards, m_total);
        return;
    }
    if (!m_inCard)
        return;
    if (name == "END" && property.value.trimmed().toUpper() == "VCARD") {
        m_inCard = false;
        finishCard();
        saveDocument();
        return;
    }

    const QString text = decodedValue(property, m_codec);
    if (name == "N") {
        const QStringList pieces = splitValue(text);
        // value() gives an empty string for a missing piece, and anything after the second piece
        // is not used.
        m_person.insert(PersonFields::surname, pieces.value(0).trimmed());
        if (pieces.size() > 1)
            m_person.insert(PersonFields::firstname, pieces.value(1).trimmed());
    } else if (name == "FN") {
        m_person.insert(PersonFields::displayname, unescape(text).trimmed());
    } else if (name == "TEL" || name == "EMAIL") {
        const bool tel = name == "TEL";
        QString value = unescape(text).trimmed();
        if (tel && value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            value = value.mid(4);
        if (!tel && value.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            value = value.mid(7);
        // A number or address that is empty once its URI scheme is gone adds no row.
        if (value.isEmpty())
            return;
        const QString key = tel ? PersonFields::phone : PersonFields::email;
        QVariantMap row;
        row.insert(key, value);
        row.insert(PersonFields::note, property.typeWords().join(QLatin1Char(' ')));
        // A person may have several numbers and addresses. toList() returns a copy, so the longer
        // list has to be put back. TEL;HOME;VOICE:+49 adds a row with the phone "+49" and the note
        // "HOME VOICE".
        QVariantList rows = m_person.value(key).toList();
        rows.append(row);
        m_person.insert(key, rows);
    } else if (name == "PHOTO") {
        readPicture(property, QStringLiteral("photo"));
    } else if (name == "LOGO") {
        readPicture(property, QStringLiteral("logo"));
    } else if (name == "BDAY") {
        const QString value = unescape(text).trimmed();
        // The compact form is tried first, and a time after it is ignored: "19900203T120000" gives
        // 1990-02-03. A digit in ninth place means the text is no such date, and the dashed form
        // is tried instead.
        QDate date = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
        if (!date.isValid() || (value.size() > 8 && value.at(8).isDigit()))
            date = QDate::fromString(value.left(10), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid()) {
            m_person.insert(PersonFields::birthday, date.toString(QStringLiteral("yyyy-MM-dd")));
            return;
        }
        if (value.isEmpty())
            return;
        // A birthday field holds a whole date: a day without a year (as
        // "--0203") or a text stays readable in the description.
        static const QRegularExpression noYear(QStringLiteral("^--(\\d\\d)-?(\\d\\d)$"));
        const QRegularExpressionMatch match = noYear.match(value);
        // 2000 only serves to make a whole date of the day and month. As a leap year it accepts
        // "--0229", and the year is not shown in the text.
        const QDate day
            = match.hasMatch() ? QDate(2000, match.captured(1).toInt(), match.captured(2).toInt()) : QDate();
        if (day.isValid()) {
            m_keptLines.append(tr("Birthday: %1").arg(QLocale().toString(day, QStringLiteral("d MMMM"))));
            m_kept.append(tr("the birthday %1 without a year").arg(value));
        } else {
            m_keptLines.append(tr("Birthday: %1").arg(value));
            m_kept.append(tr("the birthday \"%1\" that is no date").arg(value));
        }
    } else if (name == "URL") {
        const QString value = unescape(text).trimmed();
        if (!value.isEmpty())
            m_urls.append({ QStringList { value }, cardTypes(property), cardPreference(property) });
    } else if (name == "GEO") {
        QString value = unescape(text).trimmed();
        if (value.startsWith(QLatin1String("geo:"), Qt::CaseInsensitive))
            value = value.mid(4);
        const QStringList pieces
            = value.split(value.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(','));
        if (pieces.size() >= 2) {
            m_person.insert(PersonFields::latitude, pieces.at(0).trimmed());
            m_person.insert(PersonFields::longitude, pieces.at(1).trimmed());
        }
    } else if (name == "ADR") {
        const QStringList pieces = splitValue(text);
        // An address of nothing but separators, as in "ADR:;;;;;;", is ignored, so it can neither
        // be chosen as the preferred one nor count as a further one.
        if (!pieces.join(QString()).trimmed().isEmpty())
            m_addresses.append({ pieces, cardTypes(property), cardPreference(property) });
    } else {
        const QString caption = captionOf(name);
        if (caption.isEmpty())
            return;
        // Blocks are appended in file order, and a repeated property adds another.
        // "ORG:Acme;Sales" gives the caption, then "Acme" and "Sales" on lines of their own, then
        // an empty line.
        const QString block
            = caption + QLatin1Char('\n') + splitValue(text).join(QLatin1Char('\n')) + QStringLiteral("\n\n");
        m_person.insert(
            PersonFields::description, m_person.value(PersonFields::description).toString() + block);
    }
}

// Brings the inline forms of a picture down to a type and base64 data, checks both, and attaches
// the picture to m_person. A failure leaves out the picture only; the card is still imported.
void IMPORT_DATA_vcf::readPicture(const Property &property, const QString &stem)
{
    QByteArray type;
    QByteArray data;
    const QByteArray value = property.value.trimmed();
    if (value.startsWith("data:") || value.startsWith("DATA:")) {
        // data:image/png;base64,<data>
        const int comma = value.indexOf(',');
        const QByteArray media = comma < 0 ? QByteArray() : value.mid(5, comma - 5);
        const QList<QByteArray> parts = media.split(';');
        if (comma < 0 || !parts.mid(1).contains("base64")) {
            fail(where(), tr("the %1 is not given in base64 and was left out").arg(stem));
            return;
        }
        // For "data:image/png;base64,..." the type becomes "PNG".
        const QByteArray mime = parts.value(0);
        type = mime.mid(mime.indexOf('/') + 1).toUpper();
        data = value.mid(comma + 1);
    } else if (property.base64()) {
        // The type is sought in TYPE, then in MEDIATYPE, then among the bare words, as in
        // PHOTO;JPEG;ENCODING=BASE64. "image/jpeg" is cut down to "JPEG".
        type = property.param("TYPE").toUpper();
        if (type.isEmpty())
            type = property.param("MEDIATYPE").toUpper();
        if (type.contains('/'))
            type = type.mid(type.indexOf('/') + 1);
        if (type.isEmpty()) {
            const QStringList words = property.typeWords();
            if (!words.isEmpty())
                type = words.first().toUtf8();
        }
        data = value;
    } else {
        return; // a reference to a picture elsewhere
    }

    // The strict decoding below stops at any character outside the base64 alphabet, so blanks and
    // line ends that survived the unfolding have to go first.
    QByteArray compact;
    compact.reserve(data.size());
    for (char c : qAsConst(data)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.append(c);
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        fail(where(), tr("the %1 data is not valid base64 and was left out").arg(stem));
        return;
    }
    // Phones write a photo without its type; its first bytes tell.
    if (type.isEmpty())
        type = PictureReader::formatOf(decoded.decoded);
    // The type becomes part of the attachment's name and of its content type, so only letters and
    // digits are let through. "SVG+XML" or a type that is still empty is refused.
    static const QRegularExpression plainWord(QStringLiteral("^[A-Z0-9]+$"));
    if (!plainWord.match(QString::fromLatin1(type)).hasMatch()) {
        fail(where(),
            tr("the %1 has no usable type (\"%2\") and was left out").arg(stem, QString::fromLatin1(type)));
        return;
    }
    // A cut or garbled picture would be stored as a broken file.
    PictureReader picture(decoded.decoded);
    picture.read();
    if (picture.status() == PictureReader::TooLarge) {
        fail(where(),
            tr("the %1 is a picture of %2 × %3 pixels, larger than %4 × %4, and was left out")
                .arg(stem)
                .arg(picture.declaredSize().width())
                .arg(picture.declaredSize().height())
                .arg(PictureReader::kMaxSide));
        return;
    }
    if (picture.status() != PictureReader::Read) {
        fail(where(),
            tr("the %1 is not a picture that can be read (%2 bytes) and was left out")
                .arg(stem)
                .arg(decoded.decoded.size()));
        return;
    }
    const QString fileName = stem + QLatin1Char('.') + QString::fromLatin1(type);
    QVariantMap attachment;
    attachment.insert(QStringLiteral("content_type"), QStringLiteral("image/") + QString::fromLatin1(type));
    // The picture's own bytes are stored, not a re-encoded image; encoding them again merely
    // yields base64 without blanks.
    attachment.insert(QStringLiteral("data"), QString::fromLatin1(decoded.decoded.toBase64()));
    QVariantMap attachments = m_person.value(PersonFields::attachments).toMap();
    // The file name is the key, as in "photo.JPEG". A second photo of the same type therefore
    // replaces the first, while one of another type is added and becomes the person's photo. A
    // logo is only attached.
    attachments.insert(fileName, attachment);
    m_person.insert(PersonFields::attachments, attachments);
    if (stem == QLatin1String("photo"))
        m_person.insert(PersonFields::photo, fileName);
}

void IMPORT_DATA_vcf::finishCard()
{
    // The strict comparison lets the first entry win among equals. An empty list gives 0, which is
    // not used because the loops below then do not run.
    const auto preferred = [](const QList<Alternative> &list) {
        int best = 0;
        for (int k = 1; k < list.size(); ++k) {
            if (list.at(k).preference < list.at(best).preference)
                best = k;
        }
        return best;
    };
    const auto labelled = [](const QString &caption, const QString &types, const QString &text) {
        return (types.isEmpty() ? caption : tr("%1 (%2)").arg(caption, types)) + QStringLiteral(": ") + text;
    };

    QStringList lines;
    QStringList kept;
    const int address = preferred(m_addresses);
    for (int k = 0; k < m_addresses.size(); ++k) {
        const QStringList &p = m_addresses.at(k).pieces;
        if (k == address) {
            if (p.size() >= 2)
                m_person.insert(PersonFields::address, (p.at(0) + QLatin1Char(' ') + p.at(1)).trimmed());
            const QString keys[] = { PersonFields::street, PersonFields::city, PersonFields::county,
                PersonFields::zip, PersonFields::state };
            // The pieces from index 2 on fill the fields in the order of keys. ";;Main St
            // 1;Berlin;;10115;Germany" sets the street to "Main St 1", the city to "Berlin", the
            // county to empty, the zip to "10115" and the state to "Germany". A shorter address
            // leaves the remaining fields unset.
            for (int n = 0; n < 5; ++n) {
                if (p.size() > n + 2)
                    m_person.insert(keys[n], p.at(n + 2).trimmed());
            }
            continue;
        }
        QStringList parts;
        for (const QString &piece : p) {
            // Unescaping may have put line breaks into a piece; they are flattened here so that
            // each further address takes one line, such as "Address (work): Main St 1, Berlin".
            for (const QString &line : piece.split(QLatin1Char('\n'))) {
                if (!line.trimmed().isEmpty())
                    parts.append(line.trimmed());
            }
        }
        lines.append(labelled(tr("Address"), m_addresses.at(k).types, parts.join(QStringLiteral(", "))));
    }
    if (m_addresses.size() == 2)
        kept.append(tr("1 more address"));
    else if (m_addresses.size() > 2)
        kept.append(tr("%1 more addresses").arg(m_addresses.size() - 1));

    const int url = preferred(m_urls);
    for (int k = 0; k < m_urls.size(); ++k) {
        if (k == url)
            m_person.insert(PersonFields::www, m_urls.at(k).pieces.first());
        else
            lines.append(labelled(tr("WWW"), m_urls.at(k).types, m_urls.at(k).pieces.first()));
    }
    if (m_urls.size() == 2)
        kept.append(tr("1 more URL"));
    else if (m_urls.size() > 2)
        kept.append(tr("%1 more URLs").arg(m_urls.size() - 1));

    lines += m_keptLines;
    kept += m_kept;
    // Each entry in kept goes with at least one line, so without lines there is nothing to report
    // either.
    if (lines.isEmpty())
        return;
    m_person.insert(PersonFields::description,
        m_person.value(PersonFields::description).toString() + lines.join(QLatin1Char('\n'))
            + QStringLiteral("\n\n"));
    keepInDescription(where(), kept.join(QStringLiteral(", ")));
}

void IMPORT_DATA_vcf::saveDocument()
{
    addPerson(m_person, where());
}
