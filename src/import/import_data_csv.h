#ifndef ORVI_IMPORT_IMPORT_DATA_CSV_H
#define ORVI_IMPORT_IMPORT_DATA_CSV_H

#include "import/import_data_plugin.h"

#include <QHash>
#include <QStringList>

class IMPORT_DATA_csv_parser;

// Imports the persons of a CSV file whose first record names the columns,
// one for each record that gives a value, each linked under the target
// project. Progress counts lines.
class IMPORT_DATA_csv : public IMPORT_DATA_plugin
{
    Q_OBJECT

public:
    // codec and separator (one character, "\t" for a tab) read the file;
    // mapping gives each attribute key its column list (names joined by
    // commas).
    IMPORT_DATA_csv(QTextStream *stream, const QByteArray &projectId, const QByteArray &codec,
        const QString &separator, const QHash<QString, QString> &mapping);

private:
    void importRecords() override;
    void takeRecords(IMPORT_DATA_csv_parser &parser, bool &header);
    void processRecord(const QStringList &fields, int line);
    void addValue(const QString &key, const QString &column, const QString &value);

    QByteArray m_codec;
    char m_separator;
    QHash<QString, QStringList> m_mapping;
    QHash<QString, int> m_header;
    QVariantMap m_person;
};

#endif
