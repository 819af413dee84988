#include "app/newversioncheck.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

// The query to the update server and the notice of a newer version.
class tst_NewVersionCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void comparesThePartsInOrder_data();
    void comparesThePartsInOrder();
    void asksOnceAndTellsOfANewerVersion_data();
    void asksOnceAndTellsOfANewerVersion();
    void untrustedServerIsNeverAsked();
    void noQueryWithoutAnHttpsEndpointOrWhenSwitchedOff_data();
    void noQueryWithoutAnHttpsEndpointOrWhenSwitchedOff();
};

// Every row is measured against the running 0.3.15. The parts compare as numbers: 0.3.9 is older
// although the text 9 sorts after 15. An earlier part outweighs a later one however large that is:
// if the parts were folded into one number by thousands, 0.2.1500 would give 3500 and beat the
// 3015 of 0.3.15.
void tst_NewVersionCheck::comparesThePartsInOrder_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("newer");

    QTest::newRow("next patch") << QStringLiteral("0.3.16") << true;
    QTest::newRow("same") << QStringLiteral("0.3.15") << false;
    QTest::newRow("older patch") << QStringLiteral("0.3.9") << false;
    QTest::newRow("next minor") << QStringLiteral("0.4.0") << true;
    QTest::newRow("next major") << QStringLiteral("1.0.0") << true;
    QTest::newRow("older minor, large patch") << QStringLiteral("0.2.1500") << false;
    QTest::newRow("large patch") << QStringLiteral("0.3.1500") << true;
    // Filled up with a zero this would be 0.4.0 and newer; a version without exactly three parts
    // counts as not newer instead.
    QTest::newRow("two parts") << QStringLiteral("0.4") << false;
    QTest::newRow("four parts") << QStringLiteral("1.0.0.1") << false;
    QTest::newRow("letter counts 0") << QStringLiteral("0.3.x") << false;
    // The empty middle part is kept and counts 0, so this reads as 1.0.0 and still has three
    // parts.
    QTest::newRow("empty part") << QStringLiteral("1..0") << true;
    QTest::newRow("empty") << QString() << false;
}

void tst_NewVersionCheck::comparesThePartsInOrder()
{
    QFETCH(QString, version);
    QFETCH(bool, newer);
    // The table holds only for this version. When the program's version is raised, this line fails
    // first and the rows need new values around it.
    QCOMPARE(NEWVERSIONCHECK::runningVersion(), QStringLiteral("0.3.15"));
    QCOMPARE(NEWVERSIONCHECK::isNewer(version), newer);
}

void tst_NewVersionCheck::asksOnceAndTellsOfANewerVersion_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<QStringList>("shown"); // parts of the notice's text; empty: no notice
    QTest::addColumn<QStringList>("notShown");

    // The answer carries markup in whatsnew and a bare ampersand in the link, so the expected text
    // shows both escaped, while the notice's own anchor tag stays real markup.
    const QByteArray newer = R"({"version":"0.3.16","link":"https://orvi.example/get?a=1&b=2",)"
                             R"("whatsnew":"<b>Faster</b> lists"})";
    QTest::newRow("newer") << 200 << newer << true
                           << QStringList { QStringLiteral("Your current version: 0.3.15"),
                                  QStringLiteral("New version: 0.3.16"),
                                  QStringLiteral("&lt;b&gt;Faster&lt;/b&gt; lists"),
                                  QStringLiteral("<a href=\"https://orvi.example/get?a=1&amp;b=2\">") }
                           << QStringList { QStringLiteral("<b>") };
    QTest::newRow("newer, switched off") << 200 << newer << false << QStringList() << QStringList();
    // The newer version is still told, but a link that is not https is left out whole: neither its
    // host nor an anchor may appear.
    QTest::newRow("newer, plain http link")
        << 200 << QByteArray(R"({"version":"0.3.16","link":"http://orvi.example/get"})") << true
        << QStringList { QStringLiteral("New version: 0.3.16") }
        << QStringList { QStringLiteral("orvi.example"), QStringLiteral("href") };
    // The raw string needs its own delimiter x, because the text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    QTest::newRow("newer, script link")
        << 200 << QByteArray(R"x({"version":"1.0.0","link":"javascript:alert(1)"})x") << true
        << QStringList { QStringLiteral("New version: 1.0.0") }
        << QStringList { QStringLiteral("javascript") };
    // The third part is no number and counts 0, so this compares as 0.4.0 and is newer; the notice
    // shows the text as received, escaped.
    QTest::newRow("marked-up version")
        << 200 << QByteArray(R"({"version":"0.4.<i>1</i>"})") << true
        << QStringList { QStringLiteral("New version: 0.4.&lt;i&gt;1&lt;/i&gt;") }
        << QStringList { QStringLiteral("<i>") };
    QTest::newRow("same") << 200 << QByteArray(R"({"version":"0.3.15"})") << true << QStringList()
                          << QStringList();
    QTest::newRow("older, large patch")
        << 200 << QByteArray(R"({"version":"0.2.1500"})") << true << QStringList() << QStringList();
    QTest::newRow("two parts") << 200 << QByteArray(R"({"version":"0.4"})") << true << QStringList()
                               << QStringList();
    QTest::newRow("not JSON") << 200 << QByteArray("<html>0.9.9</html>") << true << QStringList()
                              << QStringList();
    QTest::newRow("server error") << 500 << QByteArray(R"({"error":"down","version":"9.9.9"})") << true
                                  << QStringList() << QStringList();
    QTest::newRow("refused") << 401 << QByteArray(R"({"error":"unauthorized","reason":"no"})") << true
                             << QStringList() << QStringList();
}

void tst_NewVersionCheck::asksOnceAndTellsOfANewerVersion()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, switchedOn);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);

    StandIn server;
    server.setTls(true);
    server.enqueue(StandIn::json(status, answer));
    MSettings::instance()->setValue(
        QStringLiteral("general/update-url"), server.baseUrl() + QStringLiteral("/orvi/version.php"));
    MessageLog log;

    QObject owner;
    auto *check = new NEWVERSIONCHECK(&owner, { StandIn::certificate() });
    auto *request = check->findChild<REQUEST *>();
    QVERIFY(request);
    QSignalSpy answered(request, &REQUEST::data);
    // The notice is switched off between query and answer: the answer
    // still comes, and nothing is shown.
    MSettings::instance()->setValue(QStringLiteral("general/check-new-version"), switchedOn);
    QVERIFY(answered.wait(20000));

    QCOMPARE(server.count(), 1);
    const StandIn::Logged query = server.log().first();
    QCOMPARE(query.method, QByteArray("POST"));
    QCOMPARE(query.path, QByteArray("/orvi/version.php"));
    QCOMPARE(query.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(query.header("Authorization"), QByteArray());
    // The whole object is compared, parsed, so spacing does not matter but any further field sent
    // would fail.
    QCOMPARE(QJsonDocument::fromJson(query.body).object(),
        QJsonObject({ { QStringLiteral("version"), QStringLiteral("0.3.15") } }));

    if (shown.isEmpty()) {
        QCOMPARE(log.count(), 0);
        return;
    }
    QCOMPARE(log.titles(), QStringList { QStringLiteral("New version available") });
    const QString text = log.messages().first().text();
    for (const QString &part : shown)
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" in ") + text));
    for (const QString &part : notShown)
        QVERIFY2(!text.contains(part), qPrintable(part + QStringLiteral(" in ") + text));
}

// The queued answer would give a notice if it were fetched. The handshake fails before the POST is
// sent, so the server logs no request, yet data is still emitted, with an empty map.
void tst_NewVersionCheck::untrustedServerIsNeverAsked()
{
    StandIn server;
    server.setTls(true);
    server.enqueue(StandIn::json(200, R"({"version":"9.0.0","link":"https://orvi.example/"})"));
    MSettings::instance()->setValue(
        QStringLiteral("general/update-url"), server.baseUrl() + QStringLiteral("/orvi/version.php"));
    MessageLog log;

    QObject owner;
    auto *check
        = new NEWVERSIONCHECK(&owner); // the system's authorities: the test certificate is none of them
    auto *request = check->findChild<REQUEST *>();
    QVERIFY(request);
    QSignalSpy answered(request, &REQUEST::data);
    QVERIFY(answered.wait(20000));
    QCOMPARE(answered.first().first().toMap(), QVariantMap());
    QCOMPARE(server.count(), 0);
    QCOMPARE(log.count(), 0);
}

void tst_NewVersionCheck::noQueryWithoutAnHttpsEndpointOrWhenSwitchedOff_data()
{
    QTest::addColumn<QString>("endpoint"); // %1: the stand-in's port
    QTest::addColumn<bool>("switchedOn");

    QTest::newRow("no endpoint") << QString() << true;
    QTest::newRow("plain http") << QStringLiteral("http://127.0.0.1:%1/orvi/version.php") << true;
    QTest::newRow("no host") << QStringLiteral("https:///orvi/version.php") << true;
    // Scheme, host and certificate are all in order here, so only the switch can hold the query
    // back.
    QTest::newRow("switched off") << QStringLiteral("https://127.0.0.1:%1/orvi/version.php") << false;
}

void tst_NewVersionCheck::noQueryWithoutAnHttpsEndpointOrWhenSwitchedOff()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, switchedOn);

    StandIn server;
    server.setTls(endpoint.startsWith(QLatin1String("https")));
    if (!endpoint.isEmpty())
        MSettings::instance()->setValue(QStringLiteral("general/update-url"), endpoint.arg(server.port()));
    MSettings::instance()->setValue(QStringLiteral("general/check-new-version"), switchedOn);

    QObject owner;
    auto *check = new NEWVERSIONCHECK(&owner, { StandIn::certificate() });
    // The query would have been sent by now; the object stays for its
    // lifetime all the same.
    QCOMPARE(check->findChild<REQUEST *>(), nullptr);
    QCOMPARE(check->parent(), &owner);
    QCOMPARE(server.connections(), 0);
}

QTEST_MAIN(tst_NewVersionCheck)
#include "tst_newversioncheck.moc"
