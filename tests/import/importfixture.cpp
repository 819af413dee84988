/*
 * Prepares a database with two projects for import tests and drives the import dialogs the way a
 * user does, finding widgets by object name, filling them and clicking. A test file is written
 * into the temporary folder, its path goes into a dialog, and the result is read back from the
 * server. Answers for dialogs that open on a click have to be queued before that click.
 */
#include "importfixture.h"

#include "admin/dbimport.h"
#include "database/json.h"
#include "database/request.h"
#include "import/import_data.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

void ImportDb::create(const QString &prefix)
{
    // The base class goes first, because put() writes into the database.
    RecordsDb::create(prefix);
    put("root", "project", { { QStringLiteral("name"), QStringLiteral("Root") } });
    put("P", "project", { { QStringLiteral("name"), QStringLiteral("Proj") } });
}

QString ImportDb::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. The file is closed when QFile leaves scope, so the
    // returned path names a complete file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QHash<QString, QVariantMap> ImportDb::documents(const QString &doctype) const
{
    TestSupport::waitUntilSettled(name);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    // Tests list the same database before and after an import, so the listing has to be fetched
    // anew.
    request->caching = false;
    const QVariantMap answer = request->get(
        QByteArrayLiteral("_all_docs"), { { QStringLiteral("include_docs"), QStringLiteral("true") } });
    QHash<QString, QVariantMap> found;
    for (const QVariant &row : answer.value(QStringLiteral("rows")).toList()) {
        const QVariantMap doc = row.toMap().value(QStringLiteral("doc")).toMap();
        const QString id = doc.value(QStringLiteral("_id")).toString();
        // Skipping "me" lets a test compare sizes directly: three imported persons give 3, not 4.
        if (doc.value(QStringLiteral("doctype")).toString() == doctype && id != QLatin1String("me"))
            found.insert(id, doc);
    }
    return found;
}

QByteArray ImportDb::attachment(const QByteArray &id, const QString &file) const
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    return request->getRaw(id, file);
}

QList<QPair<int, int>> runImport(IMPORT_DATA &dialog, const QString &path)
{
    QList<QPair<int, int>> progress;
    dialog.findChild<QLineEdit *>(QStringLiteral("f_file"))->setText(path);
    bool ended = false;
    // Connected before the click, so that an end reached during the click is seen too.
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&ended] { ended = true; });
    dialog.findChild<QPushButton *>(QStringLiteral("f_import"))->click();
    // Without an importer, as after cancelled settings, there is nothing to wait for and the list
    // stays empty.
    if (IMPORT_DATA_plugin *importer = dialog.importer()) {
        QObject::connect(
            importer, &IMPORT_DATA_plugin::sigProgress, &dialog,
            [&progress](int value, int max) { progress.append(qMakePair(value, max)); },
            Qt::QueuedConnection);
        // A timeout after two minutes only warns; the caller's own comparisons then have to fail.
        if (!QTest::qWaitFor([&ended] { return ended; }, 120000))
            qWarning("the import did not end");
    }
    return progress;
}

void importPersonsCsv(const QString &path, const QByteArray &project)
{
    IMPORT_DATA dialog(nullptr);
    dialog.setProject(project);
    DialogAnswerer::answerDialog([](QDialog *settings) {
        settings->findChild<QLineEdit *>(QStringLiteral("f_separator"))->setText(QStringLiteral(","));
        settings->findChild<QLineEdit *>(QStringLiteral("f_edit_firstname"))
            ->setText(QStringLiteral("first"));
        settings->findChild<QLineEdit *>(QStringLiteral("f_edit_surname"))->setText(QStringLiteral("last"));
        settings->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
    });
    runImport(dialog, path);
}

QPointer<DBIMPORT> importDump(const QString &path, const QByteArray &project)
{
    QPointer<DBIMPORT> dialog = new DBIMPORT(nullptr);
    dialog->setProject(project);
    // The answer has to be waiting before the click that asks for a file.
    DialogAnswerer::answerFile(path);
    dialog->findChild<QToolButton *>(QStringLiteral("f_select_file"))->click();
    dialog->findChild<QPushButton *>(QStringLiteral("f_import"))->click();
    return dialog;
}
