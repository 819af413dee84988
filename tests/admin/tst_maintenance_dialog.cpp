/*
 * Opens MAINTENANCEDB on different lists of database entries and checks the figures, the access
 * message and which buttons are enabled. The dialog picks its entry and fills its labels while it
 * is constructed, so a test writes "db/databases" to the settings first. The figures are compared
 * with what db reports, or with fixed answers from a StandIn where the form of the server's reply
 * matters.
 */
#include "admin/maintenancedb.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

// User and password come from the environment even for an entry that points elsewhere. An empty
// flag gives an entry that is not the local one.
QVariantMap entryOf(const QString &host, int port, const QString &database, const QString &flag)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    return { { "hostname", host }, { "port", port }, { "database", database }, { "ssl", false },
        { "flag", flag }, { "user", server.user }, { "password", server.password } };
}

// name must be the object name of a QLabel inside the dialog, because the result of findChild is
// used without a check.
QString text(const MAINTENANCEDB &dialog, const char *name)
{
    return dialog.findChild<QLabel *>(name)->text();
}

} // namespace

// The figures and the access state of the maintenance dialog.
class tst_MaintenanceDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("stats"));
    }
    void cleanup() { db.drop(); }

    void showsTheFiguresOfTheLocalEntry()
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        db.put("root", "project");
        db.put("p1", "person");
        db.put("z1", "zone");
        db.link("l1", "root", "project", "p1", "person");
        // The local entry stands second, so index 1 below shows that the dialog chose by the flag
        // and not by position. The first entry names port 1, where no database server is expected
        // to answer.
        MSettings::instance()->setValue(QStringLiteral("db/databases"),
            QVariantList { entryOf("127.0.0.1", 1, "x", QString()),
                entryOf(server.host, server.port, db.name, "local") });
        const QVariantMap info = db.read(QByteArray());

        MAINTENANCEDB dialog(nullptr);
        QCOMPARE(dialog.findChild<QComboBox *>("f_database")->currentIndex(), 1);
        QCOMPARE(text(dialog, "f_document_count"), info.value("doc_count").toString());
        QCOMPARE(text(dialog, "f_orvi_count"), QStringLiteral("2"));
        QCOMPARE(text(dialog, "f_links_count"), QStringLiteral("1"));
        // The zone and the design document.
        QCOMPARE(text(dialog, "f_other_count"), QString::number(info.value("doc_count").toInt() - 3));
        QVERIFY(text(dialog, "f_access_message").isEmpty());
        QVERIFY(dialog.findChild<QPushButton *>("f_ok")->isEnabled());

        // Another entry: its figures, and no maintenance where it cannot be reached.
        dialog.findChild<QComboBox *>("f_database")->setCurrentIndex(0);
        // Without an answer from the server the document count goes blank, while the counts taken
        // from the views fall to 0.
        QCOMPARE(text(dialog, "f_document_count"), QString());
        QCOMPARE(text(dialog, "f_orvi_count"), QStringLiteral("0"));
        QCOMPARE(text(dialog, "f_access_message"),
            QStringLiteral("You have not rights to maintenance the database."));
        QVERIFY(!dialog.findChild<QPushButton *>("f_ok")->isEnabled());
        QVERIFY(!dialog.findChild<QGroupBox *>("f_settings")->isEnabled());
        QVERIFY(!dialog.findChild<QPushButton *>("f_recreate")->isEnabled());
    }

    void recreatesTheViewsOfTheChosenEntry()
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        const QVariantMap design = admin->get("_design/lists");
        // The design document is deleted first, so that finding its view again after the click
        // proves that the click wrote it.
        QVERIFY(admin->remove("_design/lists", design.value("_rev").toByteArray()).value("ok").toBool());
        MSettings::instance()->setValue(QStringLiteral("db/databases"),
            QVariantList { entryOf(server.host, server.port, db.name, "local") });
        MAINTENANCEDB dialog(nullptr);
        const QString before = text(dialog, "f_document_count");
        dialog.findChild<QPushButton *>("f_recreate")->click();
        QVERIFY(admin->get("_design/lists").value("views").toMap().contains("all-documents"));
        QCOMPARE(admin->get("dbversion").value("dbversion").toInt(), 240);
        auto *bar = dialog.findChild<QProgressBar *>("f_progressbar");
        // A bar that was never set up could have value and maximum both at 0 and would pass the
        // next comparison.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(text(dialog, "f_document_count"), before);
        // The buttons must be usable again once the views are written.
        QVERIFY(dialog.findChild<QPushButton *>("f_recreate")->isEnabled());
        QVERIFY(dialog.findChild<QPushButton *>("f_cancel")->isEnabled());
    }

    void readsTheSizesOfEitherServer_data()
    {
        // The two answers carry the same figures in different places: flat as data_size and
        // disk_size, or nested as active and file under sizes. The external size of 7 matches no
        // expected label, so a mix-up would show.
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("older servers")
            << QByteArray("{\"doc_count\":5,\"doc_del_count\":1,\"data_size\":100,\"disk_size\":200}");
        QTest::newRow("CouchDB 3") << QByteArray(
            "{\"doc_count\":5,\"doc_del_count\":1,\"sizes\":{\"active\":100,\"file\":200,\"external\":7}}");
    }

    void readsTheSizesOfEitherServer()
    {
        QFETCH(QByteArray, answer);
        StandIn standIn;
        // Each view request reports 2 rows in total with an empty list, so the counts must come
        // from total_rows. Returning true throughout means that no request needs a real server.
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *reply) {
            if (request.path.contains("_view/"))
                *reply = StandIn::json(200, "{\"total_rows\":2,\"rows\":[]}");
            else
                *reply = StandIn::json(200, answer);
            return true;
        });
        MSettings::instance()->setValue(QStringLiteral("db/databases"),
            QVariantList { entryOf("127.0.0.1", standIn.port(), "d", "local") });
        MAINTENANCEDB dialog(nullptr);
        QCOMPARE(text(dialog, "f_document_count"), QStringLiteral("5"));
        QCOMPARE(text(dialog, "f_deleted_document_count"), QStringLiteral("1"));
        QCOMPARE(text(dialog, "f_database_size"), QStringLiteral("100"));
        QCOMPARE(text(dialog, "f_disk_size"), QStringLiteral("200"));
        // Of 5 documents, 2 are counted by the view of documents and 2 by the view of links, which
        // leaves 1.
        QCOMPARE(text(dialog, "f_other_count"), QStringLiteral("1"));
    }

    void offersNothingWithoutALocalEntry()
    {
        MAINTENANCEDB dialog(nullptr);
        // resetState has left no entry in the settings, so nothing is selected and the combo box
        // reports -1.
        QCOMPARE(dialog.findChild<QComboBox *>("f_database")->currentIndex(), -1);
        QCOMPARE(text(dialog, "f_links_count"), QStringLiteral("0"));
        QCOMPARE(text(dialog, "f_access_message"),
            QStringLiteral("You have not rights to maintenance the database."));
        QVERIFY(!dialog.findChild<QPushButton *>("f_ok")->isEnabled());
    }

private:
    StoreDb db;
};

QTEST_MAIN(tst_MaintenanceDialog)
#include "tst_maintenance_dialog.moc"
