#ifndef ORVI_TESTS_IMPORT_IMPORTFIXTURE_H
#define ORVI_TESTS_IMPORT_IMPORTFIXTURE_H

#include "recordsfixture.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QTemporaryDir>
#include <QVariantMap>

class DBIMPORT;
class IMPORT_DATA;

// A working database for imports: the records fixture (zones, the user
// "me" with the zones "za" and "zb"), the top project "root" and the
// project "P", and a folder for the files to import.
class ImportDb : public RecordsDb
{
public:
    void create(const QString &prefix);

    // Writes bytes into a file of the folder; its path.
    QString writeFile(const QString &name, const QByteArray &bytes);
    // Every person but the user, by id.
    QHash<QString, QVariantMap> persons() const { return documents(QStringLiteral("person")); }
    // Every document of the doctype but the user, by id.
    QHash<QString, QVariantMap> documents(const QString &doctype) const;
    // An attachment's bytes as the server holds them.
    QByteArray attachment(const QByteArray &id, const QString &name) const;

    QTemporaryDir folder;
};

// Starts the import of the file in f_file and waits for its end; the
// progress reports seen on the way.
QList<QPair<int, int>> runImport(IMPORT_DATA &dialog, const QString &path);

// The user's import of the CSV file at path (comma separated, the columns
// "first" and "last" as first name and surname) under project; returns
// when it has ended. Takes the dialog answerer.
void importPersonsCsv(const QString &path, const QByteArray &project);
// The user's import of the dump at path under project, in the dump
// import's dialog; the dialog, which closes once it has told the end.
// Takes the dialog answerer.
QPointer<DBIMPORT> importDump(const QString &path, const QByteArray &project);

#endif
