/*
 * Drives DBEXPORT and DBIMPORT through their own buttons and checks the dump file, the messages
 * shown and the documents that end up in the database. DialogAnswerer supplies the file or project
 * a user would pick, so an answer is set before the click that asks for it. The tests share db,
 * which init creates afresh and cleanup drops. Where a server failure is needed, requests go
 * through a StandIn that answers some of them itself and lets the rest pass.
 */
#include "admin/dbexport.h"
#include "admin/dbimport.h"
#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "standin.h"
#include "store/dbimport_worker.h"
#include "store/maintenancedb_test.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using TestSupport::MessageLog;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a test can tell the
// two apart only by expecting some content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY in here leaves this helper, not the test that called it: the failure is
// recorded, but the test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Runs the export dialog into path; the texts told to the user.
QStringList exportTo(const QString &path)
{
    MessageLog messages;
    DialogAnswerer::answerFile(path);
    // The QPointer turns null should the dialog delete itself while exporting; the delete further
    // down then does nothing.
    QPointer<DBEXPORT> dialog = new DBEXPORT(nullptr);
    dialog->findChild<QToolButton *>("f_select")->click();
    if (!dialog->findChild<QPushButton *>("f_export")->isEnabled())
        return { QStringLiteral("export not enabled") };
    dialog->findChild<QPushButton *>("f_export")->click();
    QStringList told;
    for (const MESSAGE &message : messages.messages())
        told.append(message.title() + QLatin1Char('|') + message.text());
    delete dialog.data();
    return told;
}

// The chooser picks id (cancelled when empty).
void answerChooser(const QByteArray &id)
{
    // The lambda runs later, when the dialog opens. It therefore holds a copy of id, as the
    // caller's temporary is gone by then.
    DialogAnswerer::answerDialog([id](QDialog *dialog) {
        auto *chooser = qobject_cast<CHOOSER *>(dialog);
        QVERIFY(chooser);
        if (id.isEmpty())
            dialog->reject();
        else
            chooser->choosedId(id);
    });
}

// The tree is root > pr > no, while pe has no link at all: four documents and two links. One
// branch thus has a link to keep and one document has none.
void fillSmall(StoreDb &db)
{
    db.put("root", "project", { { "name", "Root" } });
    db.put("pr", "project", { { "name", "Plan" } });
    db.link("lr", "root", "project", "pr", "project");
    db.put("pe", "person", { { "firstname", "Ann" }, { "surname", "Lee" } });
    db.put("no", "note", { { "name", "Call" } });
    db.link("li", "pr", "project", "no", "note");
}

} // namespace

// Exporting the database to a dump file and importing one into a project.
class tst_DumpDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
    }
    void init()
    {
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
        db.create(QStringLiteral("dump"));
    }
    // This runs after a failed test as well. The instance is reset here because the import test
    // registers an object on its own stack, whose address must not outlive that test.
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        MAINTENANCEDB_TEST::setInstance(nullptr);
        db.drop();
    }

    void exportsEveryDocumentInViewOrder()
    {
        db.put("pr", "project", { { "name", "Plan" } });
        db.put("pe", "person", { { "firstname", "Ann" } });
        db.put("no", "note");
        db.link("li", "pr", "project", "no", "note");
        QTemporaryDir folder;
        const QString path = folder.filePath("dump.json");

        const QStringList told = exportTo(path);
        // Told with how many documents went where.
        QCOMPARE(told,
            QStringList { "Database exported|Database export complete: 4 document(s) in the file\n" + path });
        // Each document is one line with a line end, so four documents split into five pieces, the
        // last of them empty.
        const QList<QByteArray> lines = readFile(path).split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.last().isEmpty());
        QStringList ids;
        for (int i = 0; i < 4; ++i) {
            const QVariantMap doc = Json::parse(lines.at(i)).toMap();
            // CouchDB answers a new document that brings a revision with a conflict, so a dump
            // meant for another database must carry none.
            QVERIFY(!doc.contains("_rev"));
            ids.append(doc.value("_id").toString());
        }
        // By id the order would be li, no, pe, pr; a dump that merely followed the ids fails here.
        // The link comes after the documents it joins.
        QCOMPARE(ids, (QStringList { "pr", "pe", "no", "li" }));
    }

    // A failed export leaves an existing file as it was; one that lost
    // documents says how many.
    void tellsWhatAFailedExportLost_data()
    {
        // failing is the end of the request path that gets an error, told a part of the expected
        // message, and replaced whether the old file gives way to the new dump.
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("list of documents")
            << QByteArray("_view/all-documents-export") << "The list of documents could not be read" << false;
        QTest::newRow("page of documents")
            << QByteArray("_bulk_get") << "The documents could not be read" << false;
        QTest::newRow("one document") << QByteArray("/pe") << "1 of 3 documents" << true;
    }

    void tellsWhatAFailedExportLost()
    {
        QFETCH(QByteArray, failing);
        QFETCH(QString, told);
        QFETCH(bool, replaced);
        db.put("pr", "project");
        db.put("pe", "person");
        db.put("no", "note");
        StandIn standIn;
        db.routeThrough(standIn);
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            // This check has to come first: in the row for the page of documents, _bulk_get is
            // itself the failing path and must get the 500, not the empty result below.
            if (request.path.endsWith(failing)) {
                *answer = StandIn::json(500, "{\"error\":\"internal_server_error\",\"reason\":\"boom\"}");
                return true;
            }
            // A page of documents that brings none: each is read on its own.
            if (request.path.endsWith("_bulk_get")) {
                *answer = StandIn::json(200, "{\"results\":[]}");
                return true;
            }
            // Returning false lets the request go on to the real server.
            return false;
        });
        QTemporaryDir folder;
        const QString path = folder.filePath("dump.json");
        // The old content makes it visible whether a failed export touched the file.
        writeFile(path, "the previous dump\n");

        const QStringList messages = exportTo(path);
        QVERIFY2(!messages.filter(told).isEmpty(), qPrintable(messages.join(';')));
        const QByteArray content = readFile(path);
        if (replaced) {
            // Of pr, pe and no, read one by one after the empty page, pe fails. Two documents
            // remain, so there are two line ends.
            QCOMPARE(content.count('\n'), 2);
            QVERIFY(!content.contains("\"pe\""));
        } else {
            QVERIFY(messages.filter("Database export complete").isEmpty());
            QCOMPARE(content, QByteArray("the previous dump\n"));
        }
    }

    void cannotWriteIntoAMissingFolder()
    {
        MessageLog messages;
        DialogAnswerer::answerFile(QStringLiteral("/nonexistent-folder-of-orvi/dump.json"));
        DBEXPORT dialog(nullptr);
        dialog.findChild<QToolButton *>("f_select")->click();
        dialog.findChild<QPushButton *>("f_export")->click();
        QCOMPARE(messages.titles(), QStringList { "Could not open file" });
        // After the failure the dialog must accept input again, so that another file can be
        // chosen.
        QVERIFY(dialog.isEnabled());
    }

    void importsUnderTheChosenProject()
    {
        fillSmall(db);
        QTemporaryDir folder;
        const QString path = folder.filePath("dump.json");
        QCOMPARE(exportTo(path).size(), 1);

        // The target is created after the export, since the import dialog is given a project but
        // no database name, and its documents are looked for in target.
        StoreDb target;
        target.create(QStringLiteral("target"));
        target.put("root", "project");
        target.put("P", "project", { { "name", "Target" } });
        target.link("lp", "root", "project", "P", "project");

        MAINTENANCEDB_TEST check(nullptr);
        MAINTENANCEDB_TEST::setInstance(&check);
        // The click on import returns only when the import is over, so the state of check during
        // the work is sampled at each change of the progress bar.
        QList<bool> pausedWhileWriting;

        MessageLog messages;
        QPointer<DBIMPORT> dialog = new DBIMPORT(nullptr);
        QSignalSpy finished(dialog.data(), &DBIMPORT::finished);
        dialog->setProject("P");
        DialogAnswerer::answerFile(path);
        dialog->findChild<QToolButton *>("f_select_file")->click();
        QVERIFY(dialog->findChild<QPushButton *>("f_import")->isEnabled());
        connect(dialog->findChild<QProgressBar *>("f_progressbar"), &QProgressBar::valueChanged, this,
            [&] { pausedWhileWriting.append(check.isDisabled()); });
        dialog->findChild<QPushButton *>("f_import")->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(messages.titles(), QStringList { "Database imported" });
        // pr, pe and no are the three documents; the dump's root is not counted, as P takes its
        // place. The two links are P to the plan and the plan to the call.
        QCOMPARE(messages.messages().first().text(),
            QStringLiteral("Database import complete\n\n3 documents written, with 2 links."));
        // Without the test for emptiness, an import that never moved the bar would pass with no
        // sample taken.
        QVERIFY(!pausedWhileWriting.isEmpty() && !pausedWhileWriting.contains(false));
        QVERIFY(!check.isDisabled());
        // The dialog deletes itself after the import; QTRY_VERIFY keeps the event loop running
        // until the pointer is null.
        QTRY_VERIFY(!dialog);

        // New ids; the dump's top level hangs under P, the rest as it was.
        QString plan, call;
        TestSupport::waitUntilSettled(target.name);
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(target.name));
        const QVariantList rows
            = admin->get("_all_docs", { { "include_docs", "true" } }).value("rows").toList();
        // The new ids are not known beforehand, so the imported documents are recognised by their
        // names. The rows also hold root, P and lp, which were in the target before.
        for (const QVariant &row : rows) {
            const QVariantMap doc = row.toMap().value("doc").toMap();
            const QString id = doc.value("_id").toString();
            QVERIFY(id != "pr" && id != "pe" && id != "no" && id != "li");
            if (doc.value("name") == "Plan")
                plan = id;
            if (doc.value("name") == "Call")
                call = id;
        }
        QVERIFY(!plan.isEmpty() && !call.isEmpty());
        QCOMPARE(target.parentsOf(plan.toUtf8()), QStringList { "P" });
        QCOMPARE(target.parentsOf(call.toUtf8()), QStringList { plan });
        target.drop();
    }

    void enablesTheImportForAFileAndAProject()
    {
        db.put("P", "project", { { "name", "Target" } });
        db.put("n", "note");
        QTemporaryDir folder;
        const QString path = folder.filePath("dump.json");
        writeFile(path, "");

        DBIMPORT dialog(nullptr);
        auto *import = dialog.findChild<QPushButton *>("f_import");
        // n exists but is a note, so it is refused and projectId stays empty. The file chosen next
        // is then not enough to enable the import.
        dialog.setProject("n");
        QVERIFY(dialog.projectId.isEmpty());
        DialogAnswerer::answerFile(path);
        dialog.findChild<QToolButton *>("f_select_file")->click();
        QVERIFY(!import->isEnabled());
        // A missing root is no project either.
        dialog.setProject("root");
        QVERIFY(dialog.projectId.isEmpty());
        answerChooser("P");
        dialog.findChild<QToolButton *>("f_select_project")->click();
        QCOMPARE(dialog.findChild<QLabel *>("f_projectname")->text(), QStringLiteral("Target"));
        QVERIFY(import->isEnabled());
        // A chooser cancelled afterwards changes nothing.
        answerChooser(QByteArray());
        dialog.findChild<QToolButton *>("f_select_project")->click();
        QVERIFY(import->isEnabled());
        QCOMPARE(dialog.projectId, QByteArray("P"));
    }

    void tellsWhatTheImportCouldNotWrite_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("a broken line") << true << "Database imported"
                                       << "1 lines";
        QTest::newRow("file gone") << false << "Could not open file"
                                   << "dump.json";
    }

    void tellsWhatTheImportCouldNotWrite()
    {
        QFETCH(bool, fileThere);
        QFETCH(QString, title);
        QFETCH(QString, text);
        db.put("P", "project", { { "name", "Target" } });
        QTemporaryDir folder;
        const QString path = folder.filePath("dump.json");
        // The first line is a valid note and the second cannot be parsed, so one line is reported
        // as lost while the title still says that the database was imported.
        writeFile(path, "{\"_id\":\"a\",\"doctype\":\"note\"}\n{broken\n");

        MessageLog messages;
        QPointer<DBIMPORT> dialog = new DBIMPORT(nullptr);
        dialog->setProject("P");
        DialogAnswerer::answerFile(path);
        dialog->findChild<QToolButton *>("f_select_file")->click();
        // The file is removed after it was selected: the dialog has accepted the path, and the
        // error comes when the import opens it.
        if (!fileThere)
            QFile::remove(path);
        dialog->findChild<QPushButton *>("f_import")->click();
        QCOMPARE(messages.titles(), QStringList { title });
        QVERIFY(messages.allText().contains(text));
        // Neither a lost line nor a missing file may be told as a complete import.
        QVERIFY(!messages.allText().contains("Database import complete"));
        QTRY_VERIFY(!dialog);
    }

private:
    StoreDb db;
};

QTEST_MAIN(tst_DumpDialogs)
#include "tst_dump_dialogs.moc"
