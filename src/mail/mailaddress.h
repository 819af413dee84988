#ifndef ORVI_MAIL_MAILADDRESS_H
#define ORVI_MAIL_MAILADDRESS_H

#include <QList>
#include <QString>
#include <QStringList>

// One mail address with its display name.
class MailAddress
{
public:
    MailAddress() = default;
    MailAddress(const QString &name, const QString &address);
    // Reads "Name <address>", "<address>" or a bare address.
    explicit MailAddress(const QString &text);

    QString name() const { return m_name; }
    QString address() const { return m_address; }
    bool isNull() const { return m_address.isEmpty(); }
    // "Name <address>", or the bare address without a name.
    QString toString() const;
    // As a header writes it: the name quoted where it needs it
    // ("Smith, John" <j@x.org>), the bare address without a name, "<>"
    // for no address at all.
    QString headerText() const;
    // A name as a phrase of a header: quoted, with \" and \\ escaped, where
    // it holds a special character of RFC 5322.
    static QString quotedName(const QString &name);

    // Reads a list of addresses as RFC 5322 writes it, with "," or ";"
    // between the entries: each entry one address, "local@domain" or
    // "display name <local@domain>" (a name quoted where it holds a special
    // character, comments left out), a bare address being a dot-atom of ASCII
    // before the "@" and a domain of dot-separated labels; no control
    // character anywhere. Blanks and format marks that cannot be seen at
    // the ends of an entry (a no-break space, a tab, a zero-width space, as
    // a text copied from a page brings them) are left out. What is sent and
    // what is shown come from what this reads. False, with the first entry
    // that is not such an address as it was written (trimmed) in refused,
    // when one is not; empty entries are skipped.
    static bool parseList(const QString &text, QList<MailAddress> *addresses, QString *refused = nullptr);
    // Whether text is exactly one bare address as parseList() reads it.
    static bool isBareAddress(const QString &text);
    // The address as a message that goes out writes it, in its envelope and
    // in its header: each label of the domain that is not ASCII in its
    // ASCII form of IDNA ("xn--..."), everything else as it is, so that a
    // reader of a header without UTF-8 reads what the envelope names.
    // Empty when the address is not a bare address or a label has no such
    // form.
    QString asciiAddress() const;

    // Reads a list as parseList() does; an entry it refuses (as others
    // wrote it in a message that came in) is read as the constructor from
    // text reads it, and keeps what was written (unparsed()).
    static QList<MailAddress> fromStringList(const QString &text);
    // The entry as it was written when fromStringList() read it leniently
    // because parseList() refuses it; empty for an address that was read
    // whole. What is sent never goes to such an address: its parts are
    // only a guess.
    QString unparsed() const { return m_unparsed; }
    // "Name <address>" joined with ", ", as shown.
    static QString toStringList(const QList<MailAddress> &list);
    // The header texts joined with ", ", which fromStringList() reads back
    // as they were.
    static QString toHeaderList(const QList<MailAddress> &list);

    bool operator==(const MailAddress &other) const
    {
        return m_name == other.m_name && m_address == other.m_address;
    }

private:
    QString m_name;
    QString m_address;
    QString m_unparsed;
};

#endif
