#include "app/check_user.h"
#include "apptestsupport.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "doctypes/doctypes.h"
#include "lists/chooser.h"
#include "standin.h"
#include "storefixture.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

// The current-user check: when its dialog opens, and what OK and Cancel
// store.
class tst_CheckUser : public QObject
{
    Q_OBJECT

    StoreDb db;

    // Static, so that the lambda in okStoresTheChosenPerson(), which captures nothing, can call
    // it.
    static QPushButton *okButton(QDialog *dialog)
    {
        return dialog->findChild<QPushButton *>(QStringLiteral("pushButton"));
    }

    // The chooser picks id (cancelled when empty).
    static void answerChooser(const QByteArray &id)
    {
        // The handler runs later, when the chooser opens, so it keeps its own copy of id.
        DialogAnswerer::answerDialog([id](QDialog *dialog) {
            auto *chooser = qobject_cast<CHOOSER *>(dialog);
            QVERIFY(chooser);
            if (id.isEmpty())
                dialog->reject();
            else
                chooser->choosedId(id);
        });
    }

    // Builds one entry of "db/databases" with an empty user and neither password nor owner;
    // okStoresTheChosenPerson() adds those to its local entry.
    static QVariantMap entry(const QString &flag, const QString &host, int port, const QString &database)
    {
        return { { "flag", flag }, { "hostname", host }, { "port", port }, { "database", database },
            { "ssl", false }, { "user", "" } };
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        registerTestPersonList();
        AppTest::makeCaches();
    }

    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("owner"));
        db.put("p1", "person", { { "surname", "Novak" }, { "firstname", "Jan" } });
        db.put("p2", "person", { { "surname", "Second" } });
        db.put("c1", "company", { { "name", "Firm" } });
        // Created and then removed, so the server remembers a deleted document under this id,
        // which is another case than an id it has never seen. CouchDB deletes a document only when
        // given its current revision, hence the read of "_rev".
        db.put("gone", "person");
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        admin->remove(
            QByteArrayLiteral("gone"), admin->get(QByteArrayLiteral("gone")).value("_rev").toByteArray());
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void dialogOnlyWhenOwnerIsNoPerson_data()
    {
        // An invalid value leaves the setting unstored, so those rows also show that the check is
        // on by default.
        QTest::addColumn<QVariant>("checkSetting");
        QTest::addColumn<QByteArray>("owner");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<int>("requests");
        // The owner is a company, which would open the dialog, so the switch alone keeps it closed
        // and the server unasked.
        QTest::newRow("check switched off") << QVariant(false) << QByteArray("c1") << "real" << false << 0;
        QTest::newRow("a person") << QVariant() << QByteArray("p1") << "real" << false << 1;
        QTest::newRow("a company") << QVariant(true) << QByteArray("c1") << "real" << true << 1;
        QTest::newRow("an unknown id") << QVariant() << QByteArray("nobody") << "real" << true << 1;
        QTest::newRow("a deleted person") << QVariant() << QByteArray("gone") << "real" << true << 1;
        // With no id there is nothing to look up: the dialog opens without a request.
        QTest::newRow("no owner") << QVariant() << QByteArray() << "real" << true << 0;
        // A failed lookup does not prove that the owner is no person, so the user gets a message
        // and not the dialog.
        QTest::newRow("server answers 503") << QVariant() << QByteArray("p1") << "503" << false << 1;
        QTest::newRow("server unreachable") << QVariant() << QByteArray("p1") << "down" << false << -1;
    }

    void dialogOnlyWhenOwnerIsNoPerson()
    {
        QFETCH(QVariant, checkSetting);
        QFETCH(QByteArray, owner);
        QFETCH(QString, server);
        QFETCH(bool, dialog);
        QFETCH(int, requests);

        StandIn standIn;
        if (server == QLatin1String("real")) {
            db.routeThrough(standIn);
        } else if (server == QLatin1String("503")) {
            standIn.enqueue(StandIn::json(503, R"({"error":"service_unavailable","reason":"try later"})"));
            TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), db.name);
        } else {
            // Listening and closing again yields a port number on which nothing answers, so the
            // connection is refused at once.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), port, db.name);
        }
        MSettings *settings = MSettings::instance();
        if (checkSetting.isValid())
            settings->setValue(QStringLiteral("general/check_user"), checkSetting);
        if (!owner.isEmpty())
            settings->setValue(QStringLiteral("db/owner"), owner);
        TestSupport::MessageLog messages;

        QWidget parent;
        CHECK_USER::checkOwner(&parent);
        QCOMPARE(AppTest::ownerDialogAsked(), dialog);
        if (requests >= 0)
            QCOMPARE(standIn.count(), requests);
        if (server != QLatin1String("real"))
            QVERIFY(messages.count() > 0);
    }

    void okStoresTheChosenPerson()
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        MSettings *settings = MSettings::instance();
        // The entry's login is the one the working connection uses: a
        // server that checks logins refuses any other.
        QVariantMap local = entry("local", server.host, server.port, db.name);
        // A server used without a password gets a made-up one in the entry, so that there is
        // something to move to the credential store.
        const QString password = server.password.isEmpty() ? QStringLiteral("plain-secret") : server.password;
        local.insert("user", server.user);
        local.insert("password", password);
        // The old owner stands both here and in "db/owner"; OK has to replace both.
        local.insert("owner", "c1");
        const QVariantMap remote = entry("remote", "partner.example", 5984, "orvi");
        const QVariantMap other = entry("", "spare.example", 5984, "spare");
        // The local entry is in the middle, so a change made to the first or last entry by mistake
        // shows up below.
        settings->setValue(QStringLiteral("db/databases"), QVariantList { other, local, remote });
        settings->setValue(QStringLiteral("db/owner"), QByteArray("c1"));

        // Queued before the chooser's answer, since this dialog opens first; its click on
        // "f_select" then opens the chooser from inside this handler.
        DialogAnswerer::answerDialog([](QDialog *dialog) {
            QVERIFY(qobject_cast<CHECK_USER *>(dialog));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Owner not set"));
            QVERIFY(!okButton(dialog)->isEnabled());
            dialog->findChild<QToolButton *>(QStringLiteral("f_select"))->click();
            QVERIFY(okButton(dialog)->isEnabled());
            QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("f_user"))->text(),
                QStringLiteral("Novak Jan"));
            okButton(dialog)->click();
        });
        answerChooser("p1");
        QWidget parent;
        CHECK_USER::checkOwner(&parent);
        // Nothing left in the queue proves that both the dialog and the chooser were opened.
        QCOMPARE(DialogAnswerer::pendingAnswers(), 0);

        QCOMPARE(settings->value(QStringLiteral("db/owner")).toByteArray(), QByteArray("p1"));
        QCOMPARE(settings->value(QStringLiteral("general/check_user")).toBool(), true);
        const QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
        QCOMPARE(entries.size(), 3);
        // Whole maps are compared: the entries of other databases must come back with nothing
        // added or changed.
        QCOMPARE(entries.at(0).toMap(), other);
        QCOMPARE(entries.at(2).toMap(), remote);
        const QVariantMap stored = entries.at(1).toMap();
        QCOMPARE(stored.value("owner").toByteArray(), QByteArray("p1"));
        QCOMPARE(stored.value("flag").toString(), QStringLiteral("local"));
        // The plain password moved to the credential store.
        QCOMPARE(stored.value("password").toString(), QString());
        // Tells a password that was stored from one that was not.
        bool found = false;
        const QString key
            = QStringLiteral("%1:%2/%3/password").arg(server.host).arg(server.port).arg(db.name);
        QCOMPARE(TestSupport::storedPassword(key, &found), password);
        QVERIFY(found);
        // The choice also has to reach the user cache in memory, not just the settings.
        QCOMPARE(orvi::userCache->owner, QByteArray("p1"));
        QCOMPARE(orvi::userCache->surname, QStringLiteral("Novak"));
    }

    void laterChoiceReplacesEarlier()
    {
        CHECK_USER dialog(nullptr);
        auto *select = dialog.findChild<QToolButton *>(QStringLiteral("f_select"));
        // The answers are used up in this order, one for each click: p1, then p2, then a cancelled
        // chooser.
        answerChooser("p1");
        answerChooser("p2");
        answerChooser(QByteArray());
        select->click();
        select->click();
        QCOMPARE(dialog.chosenId(), QByteArray("p2"));
        // The name is surname, blank, first name; p2 has no first name, so the blank stays at the
        // end.
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("f_user"))->text(), QStringLiteral("Second "));
        select->click(); // cancelled: the choice stays
        QCOMPARE(dialog.chosenId(), QByteArray("p2"));
        QVERIFY(okButton(&dialog)->isEnabled());
    }

    void cancelStoresOnlyTheCheckSetting_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("do not show again") << true;
        QTest::newRow("show again") << false;
    }

    void cancelStoresOnlyTheCheckSetting()
    {
        QFETCH(bool, ticked);
        MSettings *settings = MSettings::instance();
        settings->setValue(QStringLiteral("db/owner"), QByteArray("c1"));
        const QVariantList entries { entry("local", "h", 1, "d") };
        settings->setValue(QStringLiteral("db/databases"), entries);
        CHECK_USER dialog(nullptr);
        // A person is chosen before Cancel, so the comparisons below show that the choice is
        // dropped.
        answerChooser("p1");
        dialog.findChild<QToolButton *>(QStringLiteral("f_select"))->click();
        dialog.findChild<QCheckBox *>(QStringLiteral("f_show"))->setChecked(ticked);
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();

        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The box means "do not show again" and the setting means "check", so the stored value is
        // the opposite of the tick: ticked stores false.
        QCOMPARE(settings->value(QStringLiteral("general/check_user")).toBool(), !ticked);
        QCOMPARE(settings->value(QStringLiteral("db/owner")).toByteArray(), QByteArray("c1"));
        QCOMPARE(settings->value(QStringLiteral("db/databases")).toList(), entries);
    }
};

QTEST_MAIN(tst_CheckUser)
#include "tst_check_user.moc"
