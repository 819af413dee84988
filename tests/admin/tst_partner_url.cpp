#include "admin/partner_url.h"
#include "database/msettings.h"
#include "testsupport.h"

#include <QTest>

// The partner's URL as the working server receives it in a replication.
class tst_PartnerUrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void readsBackAsTheEntry_data()
    {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown"); // as labels and messages show it

        const auto entry = [](const QString &host, const QVariant &port, const QString &db, bool ssl,
                               const QString &user, const QString &password) {
            QVariantMap map;
            map.insert(QStringLiteral("hostname"), host);
            if (port.isValid())
                map.insert(QStringLiteral("port"), port);
            map.insert(QStringLiteral("database"), db);
            map.insert(QStringLiteral("ssl"), ssl);
            map.insert(QStringLiteral("user"), user);
            map.insert(QStringLiteral("password"), password);
            return map;
        };
        QTest::newRow("no user") << entry("127.0.0.1", 5984, "b", false, QString(), "secret")
                                 << "http://127.0.0.1:5984/b" << QString() << "http://127.0.0.1:5984/b";
        QTest::newRow("ssl") << entry("db.example.org", 6984, "orvi", true, "anna", "pw")
                             << "https://anna:pw@db.example.org:6984/orvi"
                             << "pw"
                             << "https://anna@db.example.org:6984/orvi";
        QTest::newRow("reserved characters") << entry("10.1.1.1", 5984, "b", false, "u@x", "p@ss/w:d")
                                             << "http://u%40x:p%40ss%2Fw%3Ad@10.1.1.1:5984/b"
                                             << "p@ss/w:d"
                                             << "http://u@x@10.1.1.1:5984/b";
        QTest::newRow("letters outside ASCII")
            << entry("10.1.1.1", 5984, "b", false, QString::fromUtf8("\xc5\x81ukasz@firma"), "h\xc3\xa9slo")
            << "http://%C5%81ukasz%40firma:h%C3%A9slo@10.1.1.1:5984/b" << QString::fromUtf8("h\xc3\xa9slo")
            << QString::fromUtf8("http://\xc5\x81ukasz@firma@10.1.1.1:5984/b");
        QTest::newRow("port not a number") << entry("h", "abc", "b", false, QString(), QString())
                                           << "http://h:0/b" << QString() << "http://h:0/b";
        QTest::newRow("port missing") << entry("h", QVariant(), "b", false, QString(), QString())
                                      << "http://h:0/b" << QString() << "http://h:0/b";
        QTest::newRow("slash in the database name") << entry("h", 1, "a/b", false, QString(), QString())
                                                    << "http://h:1/a%2Fb" << QString() << "http://h:1/a/b";
    }

    void readsBackAsTheEntry()
    {
        QFETCH(QVariantMap, entry);
        QFETCH(QString, expected);
        QFETCH(QString, password);
        QFETCH(QString, shown);

        const QUrl url = PARTNER_URL::fromEntry(entry);
        const QString text = PARTNER_URL::text(url);
        QCOMPARE(text, expected);

        const QUrl parsed(text, QUrl::StrictMode);
        QVERIFY(parsed.isValid());
        QCOMPARE(
            parsed.scheme(), entry.value("ssl").toBool() ? QStringLiteral("https") : QStringLiteral("http"));
        QCOMPARE(parsed.host(), entry.value("hostname").toString());
        QCOMPARE(parsed.port(), entry.value("port").toInt());
        QCOMPARE(parsed.path(QUrl::FullyDecoded), "/" + entry.value("database").toString());
        QCOMPARE(parsed.userName(QUrl::FullyDecoded), entry.value("user").toString());
        QCOMPARE(parsed.password(QUrl::FullyDecoded), password);

        QCOMPARE(PARTNER_URL::displayText(url), shown);
        if (!password.isEmpty()) {
            QVERIFY(!shown.contains(url.password(QUrl::FullyEncoded)));
            QVERIFY(!shown.contains(password));
            const QString message = QStringLiteral("could not open %1 (%2)").arg(text, password);
            QVERIFY(!PARTNER_URL::hidePassword(message, url).contains(url.password(QUrl::FullyEncoded)));
            QVERIFY(!PARTNER_URL::hidePassword(message, url).contains(password));
        }
    }

    void readsThePasswordFromTheStore()
    {
        QVERIFY(MSettings::writePassword(QStringLiteral("h"), 5984, QStringLiteral("b"),
            QStringLiteral("password"), QStringLiteral("kept")));
        QVariantMap entry { { "hostname", "h" }, { "port", 5984 }, { "database", "b" }, { "user", "u" },
            { "password", "" } };
        QCOMPARE(PARTNER_URL::fromEntry(entry).password(), QStringLiteral("kept"));
    }

    // Besides the two sides only the selector that leaves design documents
    // out, in the form CouchDB and the run command's server read alike.
    void theBodyHasSourceTargetAndTheSelectorOnly()
    {
        const QVariantMap body
            = PARTNER_URL::replicationBody(QStringLiteral("a"), QStringLiteral("http://h:1/b"));
        const QVariantMap selector { { "_id", QVariantMap { { "$regex", "^(?!_design/)" } } } };
        QCOMPARE(body,
            (QVariantMap { { "source", "a" }, { "target", "http://h:1/b" }, { "selector", selector } }));
    }

    void asksBeforeALoginTravelsInClear_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("asks");
        QTest::newRow("remote, login, http") << QUrl("http://u:p@10.0.0.5:5984/b") << true;
        QTest::newRow("remote, login, https") << QUrl("https://u:p@10.0.0.5:6984/b") << false;
        QTest::newRow("remote, no login") << QUrl("http://10.0.0.5:5984/b") << false;
        QTest::newRow("loopback") << QUrl("http://u:p@127.0.0.1:5984/b") << false;
        QTest::newRow("localhost") << QUrl("http://u:p@localhost:5984/b") << false;
        QTest::newRow("ipv6 loopback") << QUrl("http://u:p@[::1]:5984/b") << false;
    }

    void asksBeforeALoginTravelsInClear()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, asks);
        QCOMPARE(PARTNER_URL::sendsLoginInClear(url), asks);
    }
};

QTEST_GUILESS_MAIN(tst_PartnerUrl)
#include "tst_partner_url.moc"
