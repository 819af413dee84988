#ifndef ORVI_IMPORT_IMPORT_DATA_VCF_H
#define ORVI_IMPORT_IMPORT_DATA_VCF_H

#include "import/import_data_plugin.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTextCodec>

// Imports the persons of a vCard file (2.1, 3.0 or 4.0), one for each card,
// each linked under the target project. Progress counts cards.
class IMPORT_DATA_vcf : public IMPORT_DATA_plugin
{
    Q_OBJECT

public:
    IMPORT_DATA_vcf(QTextStream *stream, const QByteArray &projectId);

    // One content line, unfolded and taken apart.
    struct Property
    {
        QByteArray name; // upper-cased, without a group prefix
        QList<QByteArray>
            params; // upper-cased parameter names and values as written: "TYPE=HOME,VOICE", "HOME"
        QByteArray value; // raw, not yet decoded
        int line = 0; // where the content line begins, from 1

        // The type words: bare parameters and the values of TYPE, upper-cased.
        QStringList typeWords() const;
        QByteArray param(const QByteArray &name) const;
        bool quotedPrintable() const;
        bool base64() const;
    };

    // The content lines of a vCard file, unfolded (a line end followed by a
    // blank or a tab, and a soft break of a quoted-printable value).
    static QList<Property> contentLines(const QByteArray &text);
    // The codec of a file's text: UTF-8, or UTF-16 or UTF-32 when a
    // byte-order mark says so; a file that is not valid UTF-8 is read in the
    // system's codec. data loses a UTF-16 or UTF-32 text, which becomes
    // UTF-8.
    static QTextCodec *fileCodec(QByteArray &data);
    // A property's value as text: quoted-printable decoded, then the bytes
    // read in the property's charset, or in the file's codec.
    static QString decodedValue(const Property &property, QTextCodec *codec);
    // The pieces of a structured value (N, ADR, ORG), split at unescaped
    // ";" and unescaped.
    static QStringList splitValue(const QString &value);
    static QString unescape(const QString &value);

private:
    // An address or URL of a card. A person has room for one of each: the
    // card's preferred one, or its first; the others go into the
    // description.
    struct Alternative
    {
        QStringList pieces; // an address's components, or the URL alone
        QString types; // its type words but PREF, lower-case: "work", "home, postal"
        int preference = 0; // lower is preferred: PREF=1 first
    };

    void importRecords() override;
    void processProperty(const Property &property);
    void readPicture(const Property &property, const QString &stem);
    void finishCard();
    void saveDocument();
    QString where() const;

    QTextCodec *m_codec = nullptr;
    QVariantMap m_person;
    QList<Alternative> m_addresses;
    QList<Alternative> m_urls;
    // Labelled lines for the description, and what they hold for the report.
    QStringList m_keptLines;
    QStringList m_kept;
    bool m_inCard = false;
    int m_cardLine = 0;
    int m_cards = 0;
    int m_total = 0;
};

#endif
