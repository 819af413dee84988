#include "app/orvi.h"
#include "apptestsupport.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "lists/documentlist.h"
#include "lists/mproxymodel.h"
#include "standin.h"
#include "store/maintenancedb_test.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

// What the main window does when a replication has finished.
class tst_MainWindowFlows : public QObject
{
    Q_OBJECT

    StoreDb db;

    // Keeps the order in which the boxes were recorded and leaves out the yes/no questions, so a
    // replication end that merely offers the maintenance gives an empty list.
    static QStringList messageTitles()
    {
        QStringList titles;
        for (const DialogAnswerer::Question &question : DialogAnswerer::questions()) {
            if (question.kind == DialogAnswerer::Message)
                titles.append(question.title);
        }
        return titles;
    }

    // Two revisions of one document that both stand: a conflict.
    bool makeConflict()
    {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        const QVariantList docs { QVariantMap {
                                      { "_id", "clash" }, { "_rev", "1-aaaa" }, { "doctype", "note" } },
            QVariantMap { { "_id", "clash" }, { "_rev", "1-bbbb" }, { "doctype", "note" } } };
        // With new_edits false CouchDB stores the revisions as given. Both are of generation 1
        // with different hashes, so neither descends from the other and both remain as leaves.
        admin->post(QByteArrayLiteral("_bulk_docs"), { { "docs", docs }, { "new_edits", false } });
        TestSupport::waitUntilSettled(db.name);
        // A reply without rows converts to an empty list and gives false, which stops the case at
        // its QVERIFY before a window is built.
        return !admin->get(QByteArrayLiteral("_design/lists/_view/conflicts"))
                    .value(QStringLiteral("rows"))
                    .toList()
                    .isEmpty();
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        AppTest::registerDoctype("conflict");
        AppTest::makeCaches();
    }

    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("flows"));
        // The window's deferred start asks nothing and reads nothing: it
        // may run in the middle of a case on a slow machine.
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        MSettings::instance()->setValue(QStringLiteral("general/run-init-wizard"), false);
        // The saved list must not be empty, as the window would then open its first-start tabs.
        // The key "none" opens nothing.
        MSettings::instance()->setValue(
            QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        AppTest::deleteWindows();
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void replicationEndLooksForConflicts_data()
    {
        QTest::addColumn<bool>("conflict");
        QTest::newRow("no conflict") << false;
        QTest::newRow("a conflict") << true;
    }

    void replicationEndLooksForConflicts()
    {
        QFETCH(bool, conflict);
        if (conflict)
            QVERIFY(makeConflict());
        StandIn standIn;
        db.routeThrough(standIn);
        ORVI window;
        // Drops what the start of the window requested, so that the counts below belong to the
        // slot alone.
        standIn.clearLog();
        if (conflict)
            DialogAnswerer::answerButton(QMessageBox::Ok);
        else
            DialogAnswerer::answerYesNo(false);

        // Called from the same thread, the slot runs to its end before invokeMethod returns. The
        // checks can therefore follow without a wait. A slot name that does not exist gives false.
        QVERIFY(QMetaObject::invokeMethod(&window, "slotReplicationFinished"));

        // The caches were read again, and the conflict view asked for one row.
        QCOMPARE(countRequests(standIn, QStringLiteral("GET view:zones-only")), 1);
        QStringList conflictQueries;
        for (const StandIn::Logged &request : standIn.log()) {
            if (request.path.contains("conflicts"))
                conflictQueries.append(QString::fromLatin1(request.target()));
        }
        // Comparing the whole list catches a second query as well as one without the limit. One
        // row is enough to know that a conflict exists.
        QCOMPARE(conflictQueries,
            QStringList { QStringLiteral("/%1/_design/lists/_view/conflicts?limit=1").arg(db.name) });

        auto *tabs = window.findChild<QTabWidget *>();
        if (conflict) {
            QCOMPARE(window.tabKeyList(), QList<QByteArray> { "conflict" });
            QCOMPARE(messageTitles(), QStringList { QStringLiteral("Conflicts") });
            QCOMPARE(DialogAnswerer::questions().last().initial.toString(),
                QStringLiteral("There are some conflict in database. Please, resolve the conflicts and make "
                               "the replication again."));
        } else {
            QCOMPARE(tabs->count(), 0);
            QVERIFY(messageTitles().isEmpty());
            // Without conflicts the maintenance is offered.
            QCOMPARE(DialogAnswerer::questions().size(), 1);
            QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::YesNo);
            QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Replication finished"));
        }
    }

    // Every main window asks when the background check finds faults; a
    // yes opens the maintenance dialog.
    void faultsFoundOfferTheMaintenance()
    {
        MAINTENANCEDB_TEST check(nullptr);
        MAINTENANCEDB_TEST::setInstance(&check);
        ORVI window;
        // The window had to be built while check was the instance, since the signal below reaches
        // it through a connection made by then. The instance is cleared before check, a local,
        // goes out of scope.
        MAINTENANCEDB_TEST::setInstance(nullptr);
        DialogAnswerer::answerYesNo(true);
        bool opened = false;
        // Notes which dialog opened and closes it again. The flag is read right after the emit, so
        // the question, the yes and the dialog all have to happen within it.
        DialogAnswerer::answerDialog([&](QDialog *dialog) {
            opened = dialog->objectName() == QLatin1String("MAINTENANCEDB");
            dialog->reject();
        });
        emit check.sigMaintenanceNeeded();
        QVERIFY(opened);
        QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Maintenance needed"));
    }

    // The persons of an import show in the open person list at once, and
    // the import tells how many there were.
    void importEndReloadsThePersonList()
    {
        ORVI window;
        AppTest::action(&window, QStringLiteral("Persons"))->trigger();
        QCOMPARE(window.tabKeyList(), QList<QByteArray> { "person" });
        auto *persons = qobject_cast<DOCUMENTLIST *>(window.findChild<QTabWidget *>()->widget(0));
        QVERIFY(persons);
        QAbstractItemModel *list = persons->proxyModel();
        QTRY_COMPARE(list->rowCount(), 0);

        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("two.vcf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two cards, family name before given name, so the list has to go from no rows to two and
        // the message has to count 2.
        file.write("BEGIN:VCARD\nN:One;Ann\nEND:VCARD\nBEGIN:VCARD\nN:Two;Bea\nEND:VCARD\n");
        file.close();
        TestSupport::MessageLog messages;
        AppTest::action(&window, QStringLiteral("Import data"))->trigger();
        auto *import = window.findChild<QDialog *>(QStringLiteral("IMPORT_DATA"));
        QVERIFY(import);
        QSignalSpy finished(import, &QDialog::finished);
        import->findChild<QLineEdit *>(QStringLiteral("f_file"))->setText(file.fileName());
        import->findChild<QPushButton *>(QStringLiteral("f_import"))->click();
        // wait() counts just the signals that arrive while it waits, so the import has to finish
        // after click() has returned.
        QVERIFY(finished.wait(60000));

        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 2, 20000);
        QCOMPARE(messages.titles(), QStringList { QStringLiteral("Data import") });
        QVERIFY2(messages.allText().contains(QStringLiteral("2 person(s) imported.")),
            qPrintable(messages.allText()));
    }
};

QTEST_MAIN(tst_MainWindowFlows)
#include "tst_mainwindow_flows.moc"
