/*
 * Turns a person or company record into the text of a vCard 3.0, with a file name and MIME type
 * for it. The constructor reads the record once into members, and text() only assembles lines from
 * those, each passed through folded(). The parts of name and address are escaped in the
 * constructor, before they are joined; the other values stay raw until text() escapes them. A
 * record of another type leaves the members empty.
 */
#include "export/vcard.h"

#include "database/request.h"
#include "store/fields_company.h"
#include "store/fields_person.h"

namespace {

// Works in one pass, so a backslash added here is not escaped again: "a,b" becomes "a\,b". CR, LF
// and CRLF each become a single "\n" escape, since a real line break would end the content line.
QString escaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

// A missing key gives an empty string.
QString field(const QVariantMap &doc, const QString &key)
{
    return doc.value(key).toString();
}

// The record keeps a list of maps whose inner key has the same name as the list, and an entry
// without that key still adds an empty string.
QStringList entries(const QVariantMap &doc, const QString &key)
{
    QStringList values;
    for (const QVariant &entry : doc.value(key).toList())
        values.append(entry.toMap().value(key).toString());
    return values;
}

// One content line, folded so that no physical line exceeds 75 octets of
// UTF-8 (a character is never split), each ending in CRLF.
QString folded(const QString &line)
{
    QString out;
    int octets = 0;
    for (int i = 0; i < line.size(); ++i) {
        int width = 1;
        int units = 1;
        const ushort u = line.at(i).unicode();
        // A surrogate pair is one character of 4 octets in UTF-8 but two units here; both are
        // copied together.
        if (line.at(i).isHighSurrogate() && i + 1 < line.size()) {
            width = 4;
            units = 2;
        } else if (u >= 0x800) {
            width = 3;
        } else if (u >= 0x80) {
            width = 2;
        }
        // The space that opens a continuation line counts towards its 75 octets, hence the restart
        // at 1. A line of 80 ASCII characters splits into 75, then the space and 5.
        if (octets + width > 75) {
            out += QLatin1String("\r\n ");
            octets = 1;
        }
        out += line.mid(i, units);
        octets += width;
        i += units - 1;
    }
    return out + QLatin1String("\r\n");
}

} // namespace

VCARD::VCARD(const QVariantMap &doc)
{
    const QString doctype = field(doc, PersonFields::doctype);
    const bool person = doctype == QLatin1String("person");
    if (!person && doctype != QLatin1String("company"))
        return;
    if (person) {
        const QString first = field(doc, PersonFields::firstname);
        const QString surname = field(doc, PersonFields::surname);
        const QString display = field(doc, PersonFields::displayname);
        // Surname first, as N requires. Escaping each part before joining keeps a ";" inside a
        // name apart from the one between the parts.
        m_name = escaped(surname) + QLatin1Char(';') + escaped(first);
        m_formattedName = first + QLatin1Char(' ') + surname;
        if (!display.isEmpty())
            m_formattedName += QLatin1String(", ") + display;
    } else {
        m_organisation = field(doc, CompanyFields::name);
        m_formattedName = m_organisation;
    }
    m_phones = entries(doc, ContactFields::phone);
    m_emails = entries(doc, ContactFields::email);
    // Post office box, extended address, street, locality, region, postal
    // code, country: the order of the standard and of the vCard importer.
    QStringList address { QString() };
    // With the empty post office box in front this makes seven parts, and empty ones stay so that
    // later parts keep their place.
    for (const QString &key : { ContactFields::address, ContactFields::street, ContactFields::city,
             ContactFields::county, ContactFields::zip, ContactFields::state })
        address.append(escaped(field(doc, key)));
    m_address = address.join(QLatin1Char(';'));

    bool latOk = false;
    bool lonOk = false;
    const double lat = doc.value(ContactFields::latitude).toDouble(&latOk);
    const double lon = doc.value(ContactFields::longitude).toDouble(&lonOk);
    // Zero in either coordinate counts as no position, and text() then leaves out the GEO line.
    if (latOk && lonOk && lat != 0.0 && lon != 0.0)
        m_position = QString::number(lat, 'g', 15) + QLatin1Char(';') + QString::number(lon, 'g', 15);
}

QString VCARD::text() const
{
    QString card = folded(QStringLiteral("BEGIN:VCARD")) + folded(QStringLiteral("VERSION:3.0"));
    // Name and address are already escaped; doing it again would turn their separators into "\;".
    card += folded(QStringLiteral("N:") + m_name);
    card += folded(QStringLiteral("FN:") + escaped(m_formattedName));
    card += folded(QStringLiteral("ORG:") + escaped(m_organisation));
    card += folded(QStringLiteral("ADR;TYPE=HOME:") + m_address);
    if (!m_position.isEmpty())
        card += folded(QStringLiteral("GEO:") + m_position);
    for (const QString &phone : m_phones)
        card += folded(QStringLiteral("TEL;TYPE=WORK,VOICE:") + escaped(phone));
    for (const QString &email : m_emails)
        card += folded(QStringLiteral("EMAIL;TYPE=PREF,INTERNET:") + escaped(email));
    card += folded(QStringLiteral("END:VCARD"));
    return card;
}

QString VCARD::fileName() const
{
    QString name = REQUEST::safeFileName(m_formattedName);
    if (name.isEmpty())
        name = QStringLiteral("contact");
    return name + QLatin1String(".vcf");
}

QString VCARD::mimeType() const
{
    return QStringLiteral("text/vcard");
}
