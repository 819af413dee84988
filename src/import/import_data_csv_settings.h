#ifndef ORVI_IMPORT_IMPORT_DATA_CSV_SETTINGS_H
#define ORVI_IMPORT_IMPORT_DATA_CSV_SETTINGS_H

#include "ui_import_data_csv_settings.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

class QLineEdit;
class QTextCodec;
class QTextStream;

// Asks how a CSV file is read: its codec, its separator and, for each
// attribute of a person, the header columns that feed it. OK refuses a
// separator that is not one character and a column the header lacks;
// Escape and the close button cancel the import.
//
// Column lists hold header names joined by commas; a name that holds a
// comma or a quote is written in double quotes.
class IMPORT_DATA_csv_settings : public QDialog, private Ui::IMPORT_DATA_csv_settings
{
    Q_OBJECT

public:
    explicit IMPORT_DATA_csv_settings(QTextStream *stream, QWidget *parent = nullptr);
    ~IMPORT_DATA_csv_settings() override;

    // Attribute key to its column list, for every field that is not empty.
    QHash<QString, QString> mapping() const;
    QString separator() const;
    QByteArray codecName() const;
    // The header's column names as the current codec and separator read
    // them.
    QStringList headers() const { return m_headers; }

    static QStringList columnNames(const QString &list);
    static QString joinColumnNames(const QStringList &names);
    // The file's text: a byte-order mark wins over the chosen codec.
    static QString decode(const QByteArray &data, QTextCodec *codec);

public slots:
    void accept() override;

private slots:
    void parseHeader();
    void sel_firstname();
    void sel_surname();
    void sel_desc();
    void sel_displayname();
    void sel_birthday();
    void sel_facebook();
    void sel_www();
    void sel_email();
    void sel_phone();
    void sel_address();
    void sel_street();
    void sel_city();
    void sel_zip();
    void sel_county();
    void sel_state();
    void sel_latitude();
    void sel_longitude();

private:
    struct Attribute
    {
        QString key;
        QLineEdit *field;
    };
    QList<Attribute> attributes() const;
    void pick(QLineEdit *field);
    void applyPreset();

    QTextStream *m_stream;
    QStringList m_headers;
};

#endif
