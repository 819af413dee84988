#include "database/json.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "wizard/initwizard.h"
#include "wizardfixture.h"

#include <QLabel>
#include <QScopedPointer>
#include <QScreen>
#include <QTest>
#include <QUrl>

using namespace WizardTest;

// The replication page fills a new working database from a partner that
// only "jan" may read; the local server is reached through a stand-in that
// shows what the page asks of it.
class tst_InitWizardReplicate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cleanupTestCase();
    void replicatesFromAProtectedPartner_data();
    void replicatesFromAProtectedPartner();
    void failureLeavesTheDatabaseUnprepared_data();
    void failureLeavesTheDatabaseUnprepared();

private:
    // A wizard on the replication page, the local server behind the stand-in;
    // the partner's login is "jan" unless user is given.
    void start(INITWIZARD &wizard, const QString &local, bool localLogin, const QString &partner,
        const QString &user = QString(), const QString &password = QString());
    QList<StandIn::Logged> posts() const;
    int replicationsAsked() const;

    TestSupport::Server m_server;
    StandIn *m_standIn = nullptr;
    QString m_partner;
    QStringList m_databases;
    // The logins, of this program alone on a shared server.
    const QString m_jan = TestSupport::ownName(QStringLiteral("jan"));
    // Holds @, / and :, which separate the parts of a URL. Pasted in unescaped, the password would
    // be read in part as host or path.
    const QString m_janPassword = QStringLiteral("p@ss/w:rd");
    // The first letter lies outside Latin-1 and the name holds an @, so both the encoding and the
    // escaping of a user name are put to the test.
    const QString m_latinUser = TestSupport::ownName(QString::fromUtf8("\xc5\x81ukasz@firma"));
    // Longer than any screen is wide.
    const QString m_longUser = TestSupport::ownName(
        QString::fromUtf8("\xc5\x81ukasz.") + QString(160, QLatin1Char('w')) + QStringLiteral("@firma"));
    // Mixes two letters that Latin-1 has with the euro sign, which it lacks.
    const QString m_latinPassword = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
};

void tst_InitWizardReplicate::initTestCase()
{
    TestSupport::initTestCase();
    ensureAdmin();
    // The logins are made once and stay until cleanupTestCase(), since init() names them in the
    // access list of each new partner.
    ensureUser(m_jan, m_janPassword);
    ensureUser(m_latinUser, m_latinPassword);
    ensureUser(m_longUser, m_latinPassword);
    m_server = TestSupport::Server::fromEnvironment();
}

void tst_InitWizardReplicate::cleanupTestCase()
{
    // _users is CouchDB's own database of logins. The request object belongs to this function and
    // is freed on return; removeLogin() gets a plain pointer to it.
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    TestSupport::removeLogin(users.data(), m_jan);
    TestSupport::removeLogin(users.data(), m_latinUser);
    TestSupport::removeLogin(users.data(), m_longUser);
}

void tst_InitWizardReplicate::init()
{
    TestSupport::resetState();
    QList<QVariantMap> docs;
    for (int i = 0; i < 12; ++i)
        docs << doc(QStringLiteral("d%1").arg(i), QStringLiteral("note"));
    m_partner = createDatabase(QStringLiteral("partner"), docs);
    restrictTo(m_partner, { m_jan, m_latinUser, m_longUser });
    m_databases << m_partner;
    m_standIn = new StandIn;
    m_standIn->forwardTo(m_server.host, m_server.port);
    // The server's replicator reaches the local database through the
    // stand-in too, and it writes its checkpoint on a connection it keeps.
    m_standIn->setKeepAlive(true);
}

void tst_InitWizardReplicate::cleanup()
{
    delete m_standIn;
    m_standIn = nullptr;
    for (const QString &db : qAsConst(m_databases))
        TestSupport::dropDatabase(db);
    m_databases.clear();
}

// The fields and the start page are set before show(), because showing a QWizard enters its start
// page and initializes it with what the fields hold by then. Values set later would come too late
// for the addresses and the replication.
void tst_InitWizardReplicate::start(INITWIZARD &wizard, const QString &local, bool localLogin,
    const QString &partner, const QString &user, const QString &password)
{
    wizard.setField(QStringLiteral("f_type_remote"), true);
    wizard.setField(QStringLiteral("f_localdb_hostname"), QStringLiteral("127.0.0.1"));
    wizard.setField(QStringLiteral("f_localdb_port"), m_standIn->port());
    wizard.setField(QStringLiteral("f_localdb_database"), local);
    wizard.setField(QStringLiteral("f_localdb_user"), localLogin ? m_server.user : QString());
    wizard.setField(QStringLiteral("f_localdb_password"), localLogin ? m_server.password : QString());
    wizard.setField(QStringLiteral("f_remotedb_hostname"), QStringLiteral("127.0.0.1"));
    wizard.setField(QStringLiteral("f_remotedb_port"), m_server.port);
    wizard.setField(QStringLiteral("f_remotedb_database"), partner);
    // A null string, the default argument, means "jan" and her password. An empty string that is
    // not null would be passed on as an empty login.
    wizard.setField(QStringLiteral("f_remotedb_user"), user.isNull() ? m_jan : user);
    wizard.setField(QStringLiteral("f_remotedb_password"), password.isNull() ? m_janPassword : password);
    wizard.setStartId(INITWIZARD::PageReplicate);
    wizard.show();
}

QList<StandIn::Logged> tst_InitWizardReplicate::posts() const
{
    QList<StandIn::Logged> list;
    for (const StandIn::Logged &logged : m_standIn->log()) {
        if (logged.method == "POST" && logged.path == "/_replicate")
            list << logged;
    }
    return list;
}

int tst_InitWizardReplicate::replicationsAsked() const
{
    // Each begins in endpoint form; a URL-form repeat is the same one.
    int asked = 0;
    for (const StandIn::Logged &logged : posts()) {
        // In endpoint form the source is an object with url and auth, in URL form a plain string.
        // One endpoint request and its URL repeat are two posts but count as 1.
        if (Json::parse(logged.body).toMap().value(QStringLiteral("source")).userType()
            == QMetaType::QVariantMap)
            ++asked;
    }
    return asked;
}

void tst_InitWizardReplicate::replicatesFromAProtectedPartner_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("reserved characters") << m_jan << m_janPassword;
    QTest::newRow("letters outside Latin-1") << m_latinUser << m_latinPassword;
    QTest::newRow("a login longer than the screen") << m_longUser << m_latinPassword;
}

void tst_InitWizardReplicate::replicatesFromAProtectedPartner()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    const QString local = TestSupport::freshDatabaseName(QStringLiteral("replica"));
    m_databases << local;
    INITWIZARD wizard;
    start(wizard, local, true, m_partner, user, password);

    const QString port = QString::number(m_server.port);
    // The logins as they were typed, without their passwords; an address
    // wider than the page is shortened in the middle, whole in its tooltip.
    QLabel *sourceLabel = child<QLabel>(wizard, 4, QStringLiteral("f_replicate_source"));
    const QString shownSource = QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(user, port, m_partner);
    QCOMPARE(sourceLabel->toolTip(), shownSource);
    QLabel *targetLabel = child<QLabel>(wizard, 4, QStringLiteral("f_replicate_target"));
    QCOMPARE(targetLabel->toolTip(),
        QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(m_server.user).arg(m_standIn->port()).arg(local));
    const QRect screen = wizard.screen()->availableGeometry();
    const auto fits = [](QLabel *label) {
        const QString text = label->text();
        return label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width()
            && (text == label->toolTip()
                || (text.contains(QChar(0x2026)) && text.startsWith(label->toolTip().left(7))));
    };
    // The layout may settle only once events are handled, so this polls instead of looking once.
    QTRY_VERIFY(fits(sourceLabel) && fits(targetLabel));
    // A label that insisted on its full width would push the window past the edge of the screen;
    // the long login is there to provoke that.
    QVERIFY2(wizard.frameGeometry().width() <= screen.width(),
        qPrintable(QStringLiteral("%1 > %2").arg(wizard.frameGeometry().width()).arg(screen.width())));
    // Measures the full address and not the text on display, since a shortened text fits anyway
    // and says nothing about the room there is.
    const auto whole = [&] {
        return sourceLabel->fontMetrics().horizontalAdvance(shownSource)
            <= sourceLabel->contentsRect().width();
    };
    // The frame counts towards the screen: on 1280 pixels, with a frame 8 wider than the wizard
    // itself, the wizard is resized to 1272. The other branch widens it by what the address lacks,
    // such as 180 when it needs 700 and has 520, and by 0 when there is room already.
    if (user == m_longUser) {
        // As wide as the screen, the address stays shortened.
        wizard.resize(screen.width() - (wizard.frameGeometry().width() - wizard.width()), wizard.height());
        // The address has to be whole exactly when there is room for it. The next check rules that
        // room out, so together they demand a shortened text.
        QTRY_VERIFY(fits(sourceLabel) && (sourceLabel->text() == shownSource) == whole());
        QVERIFY(!whole());
    } else {
        // Given the room its address needs (port and database names make
        // it wider on some servers than on others), the whole address shows.
        wizard.resize(wizard.width()
                + qMax(0,
                    sourceLabel->fontMetrics().horizontalAdvance(shownSource)
                        - sourceLabel->contentsRect().width()),
            wizard.height());
        QTRY_VERIFY(fits(sourceLabel) && whole() && sourceLabel->text() == shownSource);
    }
    QCOMPARE(
        message(wizard, 4), QStringLiteral("Please wait. The 0 MB in 12 documents are being replicated..."));
    QVERIFY(!nextEnabled(wizard));

    // The copying is done by the server and may take a while, hence 30000 ms in place of the 5000
    // that QTRY_COMPARE allows.
    QTRY_COMPARE_WITH_TIMEOUT(message(wizard, 4), QStringLiteral("Replication complete."), 30000);
    QVERIFY(nextEnabled(wizard));
    for (QLabel *label : wizard.page(4)->findChildren<QLabel *>()) {
        for (const QString &text : { label->text(), label->toolTip() }) {
            QVERIFY(!text.contains(password));
            QVERIFY(!text.contains(m_server.password));
        }
    }

    // One request naming both databases as endpoints, the logins as typed
    // beside URLs without them; a server that does not take endpoints got
    // the same in URL form next. The password reaches the partner's host
    // whatever it holds.
    const QList<StandIn::Logged> sent = posts();
    QVERIFY(sent.size() == 1 || sent.size() == 2);
    const QVariantMap body = Json::parse(sent.at(0).body).toMap();
    // QVariantMap sorts its keys, so they are compared alphabetically whatever their order in the
    // request. An additional key fails the check too.
    QCOMPARE(body.keys(),
        (QStringList { QStringLiteral("selector"), QStringLiteral("source"), QStringLiteral("target") }));
    const QVariantMap source = body.value(QStringLiteral("source")).toMap();
    // The address is compared as a whole, which rules out a login inside it; user and password
    // belong under auth and basic.
    QCOMPARE(source.value(QStringLiteral("url")).toString(),
        QStringLiteral("http://127.0.0.1:%1/%2").arg(port, m_partner));
    const QVariantMap basic
        = source.value(QStringLiteral("auth")).toMap().value(QStringLiteral("basic")).toMap();
    QCOMPARE(basic.value(QStringLiteral("username")).toString(), user);
    QCOMPARE(basic.value(QStringLiteral("password")).toString(), password);
    QCOMPARE(body.value(QStringLiteral("target")).toMap().value(QStringLiteral("url")).toString(),
        QStringLiteral("http://127.0.0.1:%1/%2").arg(m_standIn->port()).arg(local));
    if (sent.size() == 2) {
        const QVariantMap fallback = Json::parse(sent.at(1).body).toMap();
        // StrictMode rejects a malformed URL instead of mending it, so a reserved character left
        // unescaped shows up here or as a wrong host. FullyDecoded then turns %40 back into @, to
        // compare with the login as typed.
        const QUrl url(fallback.value(QStringLiteral("source")).toString(), QUrl::StrictMode);
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.port(), m_server.port);
        QCOMPARE(url.userName(QUrl::FullyDecoded), user);
        QCOMPARE(url.password(QUrl::FullyDecoded), password);
        QCOMPARE(url.path(), QLatin1Char('/') + m_partner);
    }

    const QList<QVariantMap> docs = documents(local);
    QCOMPARE(docs.size(), 13);
    // This document is the sign of a prepared database; the failure test below checks that it is
    // absent.
    QCOMPARE(read(local, "dbversion").value(QStringLiteral("dbversion")).toInt(), 240);
    QVERIFY(read(local, "_design/lists").contains(QStringLiteral("views")));

    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageUserExists));
}

void tst_InitWizardReplicate::failureLeavesTheDatabaseUnprepared_data()
{
    QTest::addColumn<bool>("protectedLocal"); // else missing
    QTest::addColumn<bool>("localLogin");
    QTest::addColumn<bool>("partnerExists");
    QTest::addColumn<bool>("refuseCreation");
    QTest::addColumn<int>("postsSent");
    // %1 the stand-in's port, %2 the server's, %3 the local database, %4 the partner's login
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("answer"); // the server's, on a line of its own below
    // The local database exists but is restricted to "jan", and no local login is given, so the
    // one replication asked for is refused. With an empty answer the message has to match exactly.
    QTest::newRow("replication refused")
        << true << false << true << false << 1 << "Some error occured during replication: unauthorized"
        << "";
    // Fails before a replication is asked for, hence 0 posts. The answer stops after the colon, as
    // the server's reason follows there.
    QTest::newRow("partner missing") << false << true << false << false << 0
                                     << "Could not connect to database http://%4@127.0.0.1:%2/nope"
                                     << "not_found: ";
    QTest::newRow("local database refused")
        << false << false << true << true << 0 << "Could not create database http://127.0.0.1:%1/%3"
        << "unauthorized: no";
}

void tst_InitWizardReplicate::failureLeavesTheDatabaseUnprepared()
{
    QFETCH(bool, protectedLocal);
    QFETCH(bool, localLogin);
    QFETCH(bool, partnerExists);
    QFETCH(bool, refuseCreation);
    QFETCH(int, postsSent);
    QFETCH(QString, message);
    QFETCH(QString, answer);

    QString local = TestSupport::freshDatabaseName(QStringLiteral("replica"));
    if (protectedLocal) {
        // createDatabase() returns a name of its own, which replaces the fresh one. In the other
        // rows the local database does not exist when the wizard starts.
        local = createDatabase(QStringLiteral("replica"));
        restrictTo(local, { m_jan });
    }
    m_databases << local;
    const QByteArray localPath = "/" + local.toUtf8();
    // Acts only in the row that refuses creation, and there only on the PUT for the local
    // database. False leaves a request to be forwarded.
    m_standIn->setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!refuseCreation || request.method != "PUT" || request.path != localPath)
            return false;
        *answer = StandIn::json(401, R"({"error":"unauthorized","reason":"no"})");
        return true;
    });

    INITWIZARD wizard;
    start(wizard, local, localLogin, partnerExists ? m_partner : QStringLiteral("nope"));
    const QString expected = QString(message)
                                 .replace(QLatin1String("%1"), QString::number(m_standIn->port()))
                                 .replace(QLatin1String("%2"), QString::number(m_server.port))
                                 .replace(QLatin1String("%3"), local)
                                 .replace(QLatin1String("%4"), m_jan);
    if (answer.isEmpty()) {
        // The qualifier is needed because the fetched variable message hides the function of that
        // name.
        QTRY_COMPARE_WITH_TIMEOUT(WizardTest::message(wizard, 4), expected, 30000);
    } else {
        // The answer stands after a blank line, and only its beginning is compared, which leaves
        // the rest of the wording to the server.
        QTRY_VERIFY_WITH_TIMEOUT(
            WizardTest::message(wizard, 4).startsWith(expected + QStringLiteral("\n\n") + answer), 30000);
    }

    QVERIFY(!nextEnabled(wizard));
    // The bar has to go as well, or a failed page would look as if it were still at work.
    QVERIFY(!child<QWidget>(wizard, 4, QStringLiteral("f_replicate_progressbar"))->isVisible());
    // A repeat in URL form does not count, so a refused replication stays at 1 on servers that get
    // both forms.
    QCOMPARE(replicationsAsked(), postsSent);
    QVERIFY(!read(local, "dbversion").contains(QStringLiteral("dbversion")));
}

QTEST_MAIN(tst_InitWizardReplicate)
#include "tst_initwizard_replicate.moc"
