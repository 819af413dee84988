#include "import/import_data_csv.h"

#include "import/import_data_csv_parser.h"
#include "import/import_data_csv_settings.h"
#include "store/fields_person.h"

#include <QTextCodec>
#include <QTextStream>

IMPORT_DATA_csv::IMPORT_DATA_csv(QTextStream *stream, const QByteArray &projectId, const QByteArray &codec,
    const QString &separator, const QHash<QString, QString> &mapping)
    : IMPORT_DATA_plugin(stream, projectId)
    , m_codec(codec)
    , m_separator(IMPORT_DATA_csv_parser::separatorOf(separator))
{
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        m_mapping.insert(it.key(), IMPORT_DATA_csv_settings::columnNames(it.value()));
}

void IMPORT_DATA_csv::importRecords()
{
    QByteArray data;
    if (QIODevice *device = stream->device()) {
        device->seek(0);
        data = device->readAll();
    } else if (stream->string()) {
        data = stream->string()->toUtf8();
    }
    const QStringList lines = IMPORT_DATA_csv_parser::splitLines(
        IMPORT_DATA_csv_settings::decode(data, QTextCodec::codecForName(m_codec)));
    const int total = lines.size();
    if (!m_separator || lines.isEmpty()) {
        emit sigProgress(0, total);
        return;
    }

    // One pass. While a record is open across a line end, the lines after
    // its start are read once more beside it, each a record of its own:
    // should its quote never close, that record fails and these records
    // stand instead. A quote still open at the end of such a line could
    // not close either: every quote open at a line end shares the record's
    // fate from there on.
    IMPORT_DATA_csv_parser parser(m_separator);
    IMPORT_DATA_csv_parser instead(m_separator, IMPORT_DATA_csv_parser::Quotes::WithinLine);
    bool readingInstead = false;
    bool header = true;
    for (int next = 0; next < lines.size() && !stopped(); ++next) {
        const int line = next + 1;
        parser.feed(lines.at(next), line);
        takeRecords(parser, header);
        if (readingInstead)
            instead.feed(lines.at(next), line);
        if (parser.openRecordLine() != 0) {
            readingInstead = true;
        } else if (readingInstead) {
            // The record closed: what was read instead is dropped.
            readingInstead = false;
            instead.reset();
        }
        emit sigProgress(line, total);
    }
    if (stopped())
        return;
    const int open = parser.openRecordLine();
    if (parser.finish()) {
        takeRecords(parser, header);
        return;
    }
    fail(tr("line %1").arg(open), tr("a quoted field is never closed"));
    instead.finish();
    takeRecords(instead, header);
}

void IMPORT_DATA_csv::takeRecords(IMPORT_DATA_csv_parser &parser, bool &header)
{
    for (const IMPORT_DATA_csv_parser::Record &record : parser.takeRecords()) {
        if (header) {
            // The first record names the columns; a name twice counts at
            // its last place.
            for (int k = 0; k < record.fields.size(); ++k)
                m_header.insert(record.fields.at(k), k);
            header = false;
            continue;
        }
        processRecord(record.fields, record.line);
    }
}

void IMPORT_DATA_csv::processRecord(const QStringList &fields, int line)
{
    m_person.clear();
    for (auto it = m_mapping.begin(); it != m_mapping.end(); ++it) {
        for (const QString &column : it.value()) {
            const int position = m_header.value(column, -1);
            if (position >= 0 && position < fields.size())
                addValue(it.key(), column, fields.at(position));
        }
    }
    // A record that gives no value writes nothing.
    if (m_person.isEmpty())
        return;
    addPerson(m_person, tr("line %1").arg(line));
}

void IMPORT_DATA_csv::addValue(const QString &key, const QString &column, const QString &value)
{
    if (value.trimmed().isEmpty())
        return;
    static const QStringList joined = { PersonFields::firstname, PersonFields::surname,
        PersonFields::description, PersonFields::displayname, PersonFields::birthday, PersonFields::www,
        PersonFields::facebook, PersonFields::address, PersonFields::street, PersonFields::city,
        PersonFields::zip, PersonFields::county, PersonFields::state };
    if (joined.contains(key)) {
        // Several columns of one attribute join with one blank.
        const QString before = m_person.value(key).toString();
        m_person.insert(key, (before + QLatin1Char(' ') + value).trimmed());
    } else if (key == PersonFields::latitude || key == PersonFields::longitude) {
        m_person.insert(key, value.trimmed());
    } else if (key == PersonFields::email || key == PersonFields::phone) {
        QVariantMap row;
        row.insert(key, value.trimmed());
        row.insert(PersonFields::note, column);
        QVariantList rows = m_person.value(key).toList();
        rows.append(row);
        m_person.insert(key, rows);
    }
}
