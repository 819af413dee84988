#ifndef ORVI_EXPORT_VCARD_H
#define ORVI_EXPORT_VCARD_H

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The vCard 3.0 of one person or company document, as a mail attachment
// carries it. Values are escaped and long lines folded as the vCard
// standard asks, so that any reader gets back exactly what was stored.
class VCARD
{
public:
    explicit VCARD(const QVariantMap &doc);

    QString text() const;
    QString fileName() const;
    QString mimeType() const;

private:
    QString m_name; // N, its components already escaped
    QString m_formattedName; // FN
    QStringList m_phones;
    QStringList m_emails;
    QString m_address; // ADR, its components already escaped
    QString m_position; // GEO, empty without a position
    QString m_organisation; // ORG
};

#endif
