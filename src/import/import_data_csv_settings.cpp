/*
 * Lets the user choose codec, separator and columns, and checks the choice against the header of
 * the file itself. A change of codec or separator runs parseHeader(), which reads the start of the
 * file into m_headers and may fill in the column lists through applyPreset(). The selection
 * buttons go through pick(), which adds a header name to the list in a text field. accept() closes
 * the dialog only when the separator is usable and the listed columns are in m_headers. The stream
 * is shared with the caller: its codec is set here and it is put back to its beginning.
 */
#include "import/import_data_csv_settings.h"

#include "import/import_data_csv_headers.h"
#include "import/import_data_csv_parser.h"
#include "store/fields_person.h"
#include "widgets/dialoganswerer.h"

#include <QMap>
#include <QTextCodec>
#include <QTextStream>

namespace {

// The header is looked for in the first bytes of the file.
constexpr qint64 headerBytes = 256 * 1024;

} // namespace

IMPORT_DATA_csv_settings::IMPORT_DATA_csv_settings(QTextStream *stream, QWidget *parent)
    : QDialog(parent), m_stream(stream)
{
    setupUi(this);
    f_problem->hide();

    // Codec names sorted without regard to case, none twice.
    QMap<QString, QString> names;
    for (const QByteArray &name : QTextCodec::availableCodecs()) {
        const QString text = QString::fromUtf8(name);
        names.insert(text.toLower(), text);
    }
    // The codec of the system's locale, under the name the codecs know it by.
    names.insert(QStringLiteral("system"), QStringLiteral("System"));
    f_codec->addItems(names.values());
    // Done before the signal is connected, so that the first parseHeader() is the explicit call
    // below.
    f_codec->setCurrentIndex(
        f_codec->findText(QStringLiteral("System"), Qt::MatchExactly | Qt::MatchCaseSensitive));

    connect(f_codec, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &IMPORT_DATA_csv_settings::parseHeader);
    connect(f_separator, &QLineEdit::editingFinished, this, &IMPORT_DATA_csv_settings::parseHeader);
    parseHeader();

    connect(f_ok, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::accept);
    connect(f_sel_firstname, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_firstname);
    connect(f_sel_surname, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_surname);
    connect(f_sel_desc, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_desc);
    connect(f_sel_displayname, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_displayname);
    connect(f_sel_birthday, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_birthday);
    connect(f_sel_www, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_www);
    connect(f_sel_facebook, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_facebook);
    connect(f_sel_email, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_email);
    connect(f_sel_phone, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_phone);
    connect(f_sel_address, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_address);
    connect(f_sel_street, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_street);
    connect(f_sel_city, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_city);
    connect(f_sel_zip, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_zip);
    connect(f_sel_county, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_county);
    connect(f_sel_state, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_state);
    connect(f_sel_latitude, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_latitude);
    connect(f_sel_longitude, &QPushButton::clicked, this, &IMPORT_DATA_csv_settings::sel_longitude);
}

IMPORT_DATA_csv_settings::~IMPORT_DATA_csv_settings() = default;

// The one table that pairs a person's attribute with its text field. mapping() and accept() both
// walk it, so a field left out here is neither passed on nor checked.
QList<IMPORT_DATA_csv_settings::Attribute> IMPORT_DATA_csv_settings::attributes() const
{
    return {
        { PersonFields::firstname, f_edit_firstname },
        { PersonFields::surname, f_edit_surname },
        { PersonFields::description, f_edit_desc },
        { PersonFields::displayname, f_edit_displayname },
        { PersonFields::birthday, f_edit_birthday },
        { PersonFields::www, f_edit_www },
        { PersonFields::facebook, f_edit_facebook },
        { PersonFields::email, f_edit_email },
        { PersonFields::phone, f_edit_phone },
        { PersonFields::address, f_edit_address },
        { PersonFields::street, f_edit_street },
        { PersonFields::city, f_edit_city },
        { PersonFields::zip, f_edit_zip },
        { PersonFields::county, f_edit_county },
        { PersonFields::state, f_edit_state },
        { PersonFields::latitude, f_edit_latitude },
        { PersonFields::longitude, f_edit_longitude },
    };
}

QHash<QString, QString> IMPORT_DATA_csv_settings::mapping() const
{
    QHash<QString, QString> map;
    for (const Attribute &a : attributes()) {
        if (!a.field->text().isEmpty())
            map.insert(a.key, a.field->text());
    }
    return map;
}

QString IMPORT_DATA_csv_settings::separator() const
{
    return f_separator->text();
}

QByteArray IMPORT_DATA_csv_settings::codecName() const
{
    return f_codec->currentText().toUtf8();
}

QString IMPORT_DATA_csv_settings::decode(const QByteArray &data, QTextCodec *codec)
{
    if (!codec)
        codec = QTextCodec::codecForLocale();
    // A byte-order mark decides first: data that begins with EF BB BF is read as UTF-8 whatever
    // codec was chosen. Without a mark, codecForUtfText() hands back the codec given as its second
    // argument.
    QTextCodec *used = QTextCodec::codecForUtfText(data, codec);
    // The decoder drops a byte-order mark of its own encoding.
    return used->toUnicode(data);
}

// Takes the first record at the start of the file as the header. Empty lines before it are skipped
// by the parser, and a header may span several lines if a quoted name holds a line break. When no
// record can be read, m_headers becomes empty.
void IMPORT_DATA_csv_settings::parseHeader()
{
    const char separator = IMPORT_DATA_csv_parser::separatorOf(f_separator->text());
    QTextCodec *codec = QTextCodec::codecForName(codecName());
    // With an unknown codec name the stream keeps the codec it had, while decode() below falls
    // back to the locale's.
    if (codec)
        m_stream->setCodec(codec);
    if (!separator)
        return; // the header keeps the last separator that could read it
    // The bytes come from the device, past the stream, because decode() needs them raw to see a
    // byte-order mark.
    QIODevice *device = m_stream->device();
    QByteArray head;
    if (device && device->seek(0))
        head = device->read(headerBytes);
    // The read above moved the device without the stream's knowledge. Seeking the stream drops
    // what it had buffered and lets the next reader start at the beginning.
    m_stream->seek(0);

    IMPORT_DATA_csv_parser parser(separator);
    const QStringList lines = IMPORT_DATA_csv_parser::splitLines(decode(head, codec));
    QStringList headers;
    for (int i = 0; i < lines.size(); ++i) {
        parser.feed(lines.at(i), i + 1);
        const QList<IMPORT_DATA_csv_parser::Record> records = parser.takeRecords();
        if (!records.isEmpty()) {
            headers = records.first().fields;
            break;
        }
    }
    // Reached when no line completed a record, as in a file that is just "a;b" without a line end:
    // finish() then brings that record out. It returns false if the bytes read end inside a quoted
    // name, and the header stays empty.
    if (headers.isEmpty() && parser.finish()) {
        const QList<IMPORT_DATA_csv_parser::Record> records = parser.takeRecords();
        if (!records.isEmpty())
            headers = records.first().fields;
    }
    m_headers = headers;
    applyPreset();
}

// Acts only when all four telling names are in m_headers; it then overwrites or clears the column
// lists below. The names go through tr(), so a translation would change both what is recognised
// and what is filled in.
void IMPORT_DATA_csv_settings::applyPreset()
{
    // The header of one address book's export, with Czech column names.
    const QStringList recognised
        = { tr("2. křestní jméno"), tr("Za příjmením"), tr("Město (dom.)"), tr("Jiná ulice 2") };
    for (const QString &name : recognised) {
        if (!m_headers.contains(name))
            return;
    }
    auto preset = [](const QStringList &names) { return joinColumnNames(names); };
    f_edit_firstname->setText(preset({ tr("Jméno"), tr("2. křestní jméno") }));
    f_edit_surname->setText(preset({ tr("Titul"), tr("Příjmení"), tr("Za příjmením") }));
    f_edit_desc->setText(preset({ tr("Poznámky") }));
    f_edit_displayname->clear();
    f_edit_birthday->setText(preset({ tr("Narozeniny") }));
    f_edit_www->setText(preset({ tr("Webová stránka") }));
    f_edit_facebook->clear();
    f_edit_email->setText(
        preset({ tr("E-mailová adresa"), tr("E-mailová adresa 2"), tr("E-mailová adresa 3") }));
    f_edit_phone->setText(
        preset({ tr("Telefon asistenta"), tr("Fax (zam.)"), tr("Telefon (zam)"), tr("Telefon 2 (zam)"),
            tr("Zpětné volání"), tr("Telefon do auto"), tr("Telefon společnosti"), tr("Fax domů"),
            tr("Telefon domů"), tr("Telefon 2 domů"), tr("ISDN"), tr("Mobilní telefon"), tr("Jiný fax"),
            tr("Jiný telefon"), tr("Primární telefon"), tr("Radiotelefon"), tr("Pro neslyšící") }));
    f_edit_address->clear();
    f_edit_street->setText(preset({ tr("Ulice (zam.)") }));
    f_edit_city->setText(preset({ tr("Město (zam.)") }));
    f_edit_zip->setText(preset({ tr("PSČ (zam.)") }));
    f_edit_county->clear();
    f_edit_state->setText(preset({ tr("Země (zam.)") }));
}

// Splits a column list in one pass, with quoted telling whether a comma is data or a divider. For
// example, "Doe, J",Mail gives the two names Doe, J and Mail. Blanks are kept, so in A, B the
// second name begins with a space and must match the header that way.
QStringList IMPORT_DATA_csv_settings::columnNames(const QString &list)
{
    QStringList names;
    QString name;
    bool quoted = false;
    for (int i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < list.size() && list.at(i + 1) == QLatin1Char('"')) {
                    // A doubled quote inside quotes stands for one quote; the second is skipped.
                    name.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                name.append(c);
            }
        } else if (c == QLatin1Char('"') && name.isEmpty()) {
            // Only a quote at the start of a name opens quoting; the one in 5"x is an ordinary
            // character.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            names.append(name);
            name.clear();
        } else {
            name.append(c);
        }
    }
    // The last name has no comma after it. For the same reason an empty list gives one empty name,
    // not none, so callers test for empty text first.
    names.append(name);
    return names;
}

// The inverse of columnNames(). Only a comma or a leading quote forces quoting, since
// columnNames() reads a later quote as plain text: Doe, J is written "Doe, J", and 5"x stays as it
// is.
QString IMPORT_DATA_csv_settings::joinColumnNames(const QStringList &names)
{
    QStringList written;
    for (QString name : names) {
        if (name.contains(QLatin1Char(',')) || name.startsWith(QLatin1Char('"')))
            name = QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\""))
                + QLatin1Char('"');
        written.append(name);
    }
    return written.join(QLatin1Char(','));
}

// The separator is checked first because parseHeader() leaves m_headers untouched when it is
// unusable, and the columns would then be compared with an older header. The first problem found
// is shown and the dialog stays open.
void IMPORT_DATA_csv_settings::accept()
{
    QString problem;
    if (!IMPORT_DATA_csv_parser::separatorOf(f_separator->text())) {
        problem = tr("The separator must be one character (\\t for a tab).");
    } else {
        parseHeader();
        for (const Attribute &a : attributes()) {
            if (a.field->text().isEmpty())
                continue;
            for (const QString &name : columnNames(a.field->text())) {
                if (!m_headers.contains(name)) {
                    problem = tr("The column \"%1\" is not in the header of the file.").arg(name);
                    break;
                }
            }
            if (!problem.isEmpty())
                break;
        }
    }
    if (!problem.isEmpty()) {
        f_problem->setText(problem);
        f_problem->show();
        tabWidget->setCurrentIndex(0);
        return;
    }
    QDialog::accept();
}

// Adds the picked name to those already in the field instead of replacing them: Mail followed by a
// pick of Doe, J becomes Mail,"Doe, J". Cancelling, or accepting with nothing selected, leaves the
// field as it was.
void IMPORT_DATA_csv_settings::pick(QLineEdit *field)
{
    IMPORT_DATA_csv_headers picker(this, m_headers);
    if (DialogAnswerer::exec(&picker) != QDialog::Accepted)
        return;
    const QString name = picker.selectedHeader();
    if (name.isNull())
        return;
    // Passing empty text to columnNames() would give one empty name, and the new list would begin
    // with a comma.
    QStringList names = field->text().isEmpty() ? QStringList() : columnNames(field->text());
    names.append(name);
    field->setText(joinColumnNames(names));
}

// Each of the sel_ slots hands pick() the text field that belongs to its button.
void IMPORT_DATA_csv_settings::sel_firstname()
{
    pick(f_edit_firstname);
}
void IMPORT_DATA_csv_settings::sel_surname()
{
    pick(f_edit_surname);
}
void IMPORT_DATA_csv_settings::sel_desc()
{
    pick(f_edit_desc);
}
void IMPORT_DATA_csv_settings::sel_displayname()
{
    pick(f_edit_displayname);
}
void IMPORT_DATA_csv_settings::sel_birthday()
{
    pick(f_edit_birthday);
}
void IMPORT_DATA_csv_settings::sel_facebook()
{
    pick(f_edit_facebook);
}
void IMPORT_DATA_csv_settings::sel_www()
{
    pick(f_edit_www);
}
void IMPORT_DATA_csv_settings::sel_email()
{
    pick(f_edit_email);
}
void IMPORT_DATA_csv_settings::sel_phone()
{
    pick(f_edit_phone);
}
void IMPORT_DATA_csv_settings::sel_address()
{
    pick(f_edit_address);
}
void IMPORT_DATA_csv_settings::sel_street()
{
    pick(f_edit_street);
}
void IMPORT_DATA_csv_settings::sel_city()
{
    pick(f_edit_city);
}
void IMPORT_DATA_csv_settings::sel_zip()
{
    pick(f_edit_zip);
}
void IMPORT_DATA_csv_settings::sel_county()
{
    pick(f_edit_county);
}
void IMPORT_DATA_csv_settings::sel_state()
{
    pick(f_edit_state);
}
void IMPORT_DATA_csv_settings::sel_latitude()
{
    pick(f_edit_latitude);
}
void IMPORT_DATA_csv_settings::sel_longitude()
{
    pick(f_edit_longitude);
}
