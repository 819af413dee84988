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

    // Splits a list written with "," or ";" between the entries.
    static QList<MailAddress> fromStringList(const QString &text);
    static QString toStringList(const QList<MailAddress> &list);

    bool operator==(const MailAddress &other) const
    {
        return m_name == other.m_name && m_address == other.m_address;
    }

private:
    QString m_name;
    QString m_address;
};

#endif
