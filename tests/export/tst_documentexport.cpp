#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "export/documentexport.h"
#include "listfixture.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

// One document to a JSON file and back: the file, an id that exists, was
// deleted or never was, and what an import refuses.
class tst_DocumentExport : public QObject
{
    Q_OBJECT

    ListDb db;
    QTemporaryDir folder;

    QString path(const QString &name) const { return folder.path() + '/' + name; }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        // When it fails, QVERIFY returns from this helper only: the test is marked as failed, but
        // its body runs on. The same holds for the other helpers.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray readFile(const QString &name)
    {
        // A file that cannot be opened reads as empty, so the check at the end of exportNote()
        // catches a missing file as well as an empty one.
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // n1 under P1, with an attachment, exported to n1.json.
    void exportNote()
    {
        db.put("P1", "project", { { "name", "One" } });
        db.put("P2", "project", { { "name", "Two" } });
        db.put("n1", "note",
            { { "name", "Original" }, { "zone", QStringList { "z1" } },
                { "_attachments",
                    QVariantMap { { "a.txt",
                        QVariantMap { { "content_type", "text/plain" }, { "data", "aGk=" } } } } } });
        db.link("l1", "P1", "project", "n1", "note");
        DialogAnswerer::answerFile(path("n1.json"));
        DOCUMENTEXPORT::exportDocument("n1");
        QVERIFY(!readFile("n1.json").isEmpty());
    }

    // Answers the "already exists" box with the button of that text; the
    // texts of its buttons land in buttons.
    static void pressButton(const QString &text, QStringList *buttons)
    {
        // The function runs later, when the box is open during the import. The text is copied into
        // it, but buttons is a plain pointer, so the caller's list must live until the import is
        // over.
        DialogAnswerer::answerDialog([text, buttons](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            QVERIFY(box);
            QCOMPARE(box->text(), QString("Imported id\nn1\nalready exists in your database"));
            for (QAbstractButton *button : box->buttons()) {
                buttons->append(button->text());
                if (button->text() == text)
                    button->click();
            }
            // Sorted so that callers compare which buttons exist, whatever order the box holds
            // them in.
            buttons->sort();
        });
    }

    // Imports the file under parent; a box that asks whether to overwrite
    // is answered with the button of that text.
    void importFile(const QString &name, const QByteArray &parent = "P2", const QString &button = QString(),
        QStringList *buttons = nullptr)
    {
        // The answers have to be set first, because the dialogs open inside importDocument().
        // Without a buttons list no answer for a box is set, which suits imports that should not
        // ask.
        DialogAnswerer::answerFile(path(name));
        if (buttons)
            pressButton(button, buttons);
        DOCUMENTEXPORT::importDocument(parent, "project");
    }

    QList<QByteArray> notesNamed(const QString &name)
    {
        // Writes may still be under way after an import; reading too early could miss a copy.
        TestSupport::waitUntilSettled(db.name);
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(db.name));
        QList<QByteArray> ids;
        // Without include_docs the rows carry only ids and revisions, and there would be no
        // doctype or name to filter by. Deleted documents are not listed.
        const QVariantList rows
            = request->get("_all_docs", { { "include_docs", "true" } }).value("rows").toList();
        for (const QVariant &row : rows) {
            const QVariantMap doc = row.toMap().value("doc").toMap();
            if (doc.value("doctype") == "note" && doc.value("name") == name)
                ids.append(doc.value("_id").toByteArray());
        }
        return ids;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
        QVERIFY(folder.isValid());
    }

    void init()
    {
        TestSupport::resetState();
        db.create("docexport");
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void exportWritesTheExportForm()
    {
        // The slash would split the id into a folder and a file if it were used as a path; the
        // proposed name keeps only what follows it, 1.json.
        db.put("n/1", "note", { { "name", "Slash" } });
        // The old content is longer than the export. If the file were not truncated, a tail of x
        // would remain and the comparison below would fail.
        writeFile("long.json", QByteArray(5000, 'x'));
        DialogAnswerer::answerFile(path("long.json"));
        DOCUMENTEXPORT::exportDocument("n/1");
        // The proposed name is the id made safe, in "/" while no folder was
        // chosen; the folder of the file is remembered.
        QCOMPARE(DialogAnswerer::questions().value(0).initial.toString(), QString("/1.json"));
        QCOMPARE(readFile("long.json"), IOORVI::exportJson("n/1"));
        QCOMPARE(MSettings::instance()->value("general/filedialog-path").toString(), folder.path());

        DialogAnswerer::startAnswering();
        // No file answer is set this time: only the proposed name matters, which now starts with
        // the remembered folder.
        DOCUMENTEXPORT::exportDocument("n/1");
        QCOMPARE(DialogAnswerer::questions().value(0).initial.toString(), path("1.json"));

        // A file that cannot be written is told, naming it.
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerFile(path("missing/n.json"));
        DOCUMENTEXPORT::exportDocument("n/1");
        // The file dialog comes first, then the message about the failure.
        QCOMPARE(DialogAnswerer::questions().size(), 2);
        QCOMPARE(DialogAnswerer::questions().at(1).initial.toString(),
            "Could not open or create file\n" + path("missing/n.json"));

        // No export text (no such document): no dialog.
        DialogAnswerer::startAnswering();
        TestSupport::MessageLog log;
        DOCUMENTEXPORT::exportDocument("missing");
        QVERIFY(DialogAnswerer::questions().isEmpty());
    }

    void reimportExisting_data()
    {
        // storedName is the name that n1 has after the import, and copies counts the notes called
        // Original under other ids.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<int>("copies");
        QTest::newRow("Overwrite") << "Overwrite"
                                   << "Original" << 0;
        QTest::newRow("New ID") << "New ID"
                                << "Changed" << 1;
        QTest::newRow("Cancel") << "Cancel"
                                << "Changed" << 0;
    }

    void reimportExisting()
    {
        QFETCH(QString, button);
        QFETCH(QString, storedName);
        QFETCH(int, copies);
        exportNote();
        const QVariantMap before = db.read("n1");
        QVariantMap changed = before;
        changed.insert("name", "Changed");
        db.put("n1", "note", changed);
        // Taken after the change, so that any difference later on comes from the import.
        const QByteArray changedRev = db.read("n1").value("_rev").toByteArray();

        QStringList buttons;
        importFile("n1.json", "P2", button, &buttons);
        QCOMPARE(buttons, (QStringList { "Cancel", "New ID", "Overwrite" }));

        const QVariantMap after = db.read("n1");
        QCOMPARE(after.value("name").toString(), storedName);
        // Checks both directions: Overwrite must write a new revision, and the other two buttons
        // must leave n1 unwritten.
        QCOMPARE(after.value("_rev").toByteArray() != changedRev, button == "Overwrite");
        QCOMPARE(after.value("_attachments").toMap().keys(), QStringList { "a.txt" });
        // Even Overwrite leaves n1 where it was: the import names P2 as the parent, yet P1 stays
        // the only one.
        QCOMPARE(db.parentsOf("n1"), QStringList { "P1" });
        const QList<QByteArray> originals = notesNamed("Original");
        // n1 itself is taken off when it bears the name. Overwrite finds n1 alone, 1 - 1 = 0; New
        // ID finds only the copy, 1 - 0 = 1; Cancel finds nothing, 0 - 0 = 0.
        QCOMPARE(originals.size() - (storedName == "Original" ? 1 : 0), copies);
        for (const QByteArray &copy : originals)
            if (copy != "n1")
                QCOMPARE(db.parentsOf(copy), QStringList { "P2" });
    }

    void overwriteOnlyWhatTheUserMayChange()
    {
        exportNote();
        // Another zone, or another doctype under the id: no Overwrite.
        QVariantMap stored = db.read("n1");
        // The exported file says z1, so the stored note and the imported one now differ in their
        // zone.
        stored.insert("zone", QStringList { "z2" });
        db.put("n1", "note", stored);
        QStringList buttons;
        // Cancel leaves the stored document as it is, so the second half starts from a known
        // state.
        importFile("n1.json", "P2", "Cancel", &buttons);
        QCOMPARE(buttons, (QStringList { "Cancel", "New ID" }));

        stored.insert("zone", QStringList());
        db.put("n1", "task", stored);
        // pressButton() appends to the list, so the texts of the first box have to go.
        buttons.clear();
        importFile("n1.json", "P2", "Cancel", &buttons);
        QCOMPARE(buttons, (QStringList { "Cancel", "New ID" }));
    }

    void deletedComesBackUnderItsId()
    {
        exportNote();
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(db.name));
        QVERIFY(request->remove("n1", db.read("n1").value("_rev").toByteArray()).value("ok").toBool());

        // No button is passed: a deleted id counts as free, and no box should ask about it.
        importFile("n1.json");
        const QVariantMap back = db.read("n1");
        QCOMPARE(back.value("name").toString(), QString("Original"));
        // The number in front counts the writes to the id: created 1, deleted 2, imported 3. The
        // import thus continues the history of the deleted document.
        QVERIFY(back.value("_rev").toByteArray().startsWith("3-"));
        // Only P2 is asked for, because the test never removes the link l1 from P1.
        QVERIFY(db.parentsOf("n1").contains("P2"));
        // The note is back under its old id alone, without a copy under a new one.
        QCOMPARE(notesNamed("Original"), QList<QByteArray> { "n1" });
    }

    void anotherDatabaseKeepsTheId()
    {
        exportNote();
        // The name is kept because db moves on to the second database, and cleanup() drops only
        // the one that db then stands for.
        const QString first = db.name;
        // The document cache knows ids, not databases.
        TestSupport::resetState();
        db.create("docexport2");
        // P1 and P2 exist only in the first database, so the note goes below root here.
        importFile("n1.json", "root");
        QCOMPARE(db.read("n1").value("name").toString(), QString("Original"));
        QCOMPARE(db.parentsOf("n1"), QStringList { "root" });
        TestSupport::dropDatabase(first);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("told");
        // The doctype is a valid one, so only the id can be the reason for the refusal.
        QTest::newRow("design document")
            << QByteArray(R"({"_id":"_design/lists","doctype":"note"})") << "_design/lists";
        QTest::newRow("unknown doctype") << QByteArray(R"({"_id":"a","doctype":"x"})") << "unknown type\nx";
        // This is valid JSON, but an array; it gets the same message as the text below, which
        // breaks off after the colon.
        QTest::newRow("not an object") << QByteArray("[1, 2]") << "Could not parse imported json";
        QTest::newRow("not json") << QByteArray("{\"_id\":") << "Could not parse imported json";
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, told);
        writeFile("bad.json", content);
        StandIn standIn;
        db.routeThrough(standIn);
        TestSupport::MessageLog log;
        importFile("bad.json");
        QVERIFY2(log.allText().contains(told), qPrintable(log.allText()));
        // No write may even be tried: the import has to refuse by itself and not rely on an answer
        // of the server.
        QCOMPARE(countRequests(standIn, "PUT") + countRequests(standIn, "POST"), 0);
    }

    void refusedWriteIsReported()
    {
        writeFile("new.json", R"({"_id":"n9","doctype":"note","name":"N"})");
        StandIn standIn;
        db.routeThrough(standIn);
        standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
            // A new document goes with its links in one _bulk_docs.
            const bool put = request.method == "PUT" && request.path.endsWith("/n9");
            // The body is searched for the id, so that a bulk write of other documents is not
            // refused by mistake.
            const bool bulk = request.method == "POST" && request.path.endsWith("/_bulk_docs")
                && request.body.contains("\"n9\"");
            // With false the request takes its usual way, so reads still work and only the write
            // of n9 fails.
            if (!put && !bulk)
                return false;
            *answer = StandIn::json(403, R"({"error":"forbidden","reason":"read only"})");
            return true;
        });
        TestSupport::MessageLog log;
        importFile("new.json");
        QVERIFY2(log.allText().contains("n9\nwas not written"), qPrintable(log.allText()));
    }
};

QTEST_MAIN(tst_DocumentExport)
#include "tst_documentexport.moc"
