#include "database/json.h"
#include "database/localserver.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "portholder.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::MessageLog;
using TestSupport::PortHolder;

// The run command's local server keeps its administrator's password for the
// program. Whoever holds the server's port while it is stopped must not get
// it: only the user's own server does, the process that the data folder
// records, listening under the user's account.
class tst_LocalServerProof : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keptLoginGoesOnlyToTheUsersOwnServer_data();
    void keptLoginGoesOnlyToTheUsersOwnServer();
    void stoppedServerIsNoServerOfTheUser();
    void keptLoginNeverFollowsAReconnection_data();
    void keptLoginNeverFollowsAReconnection();
    void ipv6OnlyListenerLeavesTheServerProven();

private:
    void record(qint64 pid);
    // A request to the server at port with the kept login, whose password
    // is stored for it.
    static REQUEST *keptLoginRequest(int port, const QString &password);

    QTemporaryDir m_data; // $XDG_DATA_HOME of this test
    QByteArray m_savedDataHome;
};

void tst_LocalServerProof::initTestCase()
{
    TestSupport::initTestCase();
    QVERIFY(m_data.isValid());
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
}

void tst_LocalServerProof::init()
{
    TestSupport::resetState();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    QDir(LOCAL_SERVER::dataFolder()).removeRecursively();
}

void tst_LocalServerProof::cleanup()
{
    qputenv("XDG_DATA_HOME", m_savedDataHome);
}

void tst_LocalServerProof::record(qint64 pid)
{
    QVERIFY(QDir().mkpath(LOCAL_SERVER::dataFolder()));
    QFile file(LOCAL_SERVER::dataFolder() + QStringLiteral("/server.pid"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(pid) + '\n');
}

void tst_LocalServerProof::keptLoginGoesOnlyToTheUsersOwnServer_data()
{
    QTest::addColumn<int>("account");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("recorded"); // whose process id the data folder holds
    QTest::addColumn<bool>("keptLogin"); // the request carries the kept password
    QTest::addColumn<bool>("own");

    const int other = int(PortHolder::Account::Other);
    const int self = int(PortHolder::Account::Own);
    const int loopback = int(PortHolder::Address::Loopback);
    const int any = int(PortHolder::Address::Any);
    // After a reboot, before the first run: another account on the port.
    QTest::newRow("another account, nothing recorded") << other << loopback << "none" << true << false;
    // The recorded id that another account's process got since.
    QTest::newRow("another account, its process recorded") << other << loopback << "holder" << true << false;
    QTest::newRow("another account on every address") << other << any << "holder" << true << false;
    QTest::newRow("this account, another process recorded") << self << loopback << "test" << true << false;
    QTest::newRow("this account, the recorded process") << self << loopback << "holder" << true << true;
    // Other logins go as to any server.
    QTest::newRow("another account, a login of the user's own")
        << other << loopback << "none" << false << false;
}

void tst_LocalServerProof::keptLoginGoesOnlyToTheUsersOwnServer()
{
    QFETCH(int, account);
    QFETCH(int, address);
    QFETCH(QString, recorded);
    QFETCH(bool, keptLogin);
    QFETCH(bool, own);

    PortHolder holder { PortHolder::Account(account), PortHolder::Address(address) };
    if (!holder.start()) {
        if (account == int(PortHolder::Account::Other))
            QSKIP(qPrintable(holder.failure()));
        QFAIL(qPrintable(holder.failure()));
    }
    if (recorded == QLatin1String("holder"))
        record(holder.pid());
    else if (recorded == QLatin1String("test"))
        record(QCoreApplication::applicationPid());

    const QString kept = QStringLiteral("kept-password-of-the-local-server");
    QVERIFY(TestSupport::storePasswordDirectly(
        QStringLiteral("127.0.0.1:%1//srvadmpassword").arg(holder.port()), kept));

    QString holderName;
    QCOMPARE(LOCAL_SERVER::isOwnServer(holder.port(), &holderName), own);
    const QString accountName
        = account == int(PortHolder::Account::Other) ? QStringLiteral("nobody") : QStringLiteral("root");
    if (own)
        QVERIFY(holderName.isEmpty());
    else
        QCOMPARE(holderName,
            QStringLiteral("process %1 (python3) of the account %2").arg(holder.pid()).arg(accountName));

    MessageLog messages;
    REQUEST request;
    request.hostname = QStringLiteral("127.0.0.1");
    request.port = holder.port();
    request.dbname = QStringLiteral("orvi");
    request.user = LOCAL_SERVER::administrator();
    request.password = keptLogin ? kept : QStringLiteral("typed-by-the-user");
    request.silent = true;
    request.checkUnauthorized = false;
    request.get(QByteArrayLiteral("doc"));
    request.get(QByteArrayLiteral("doc"));
    QCOMPARE(LOCAL_SERVER::administratorPassword(QStringLiteral("127.0.0.1"), holder.port()),
        own ? kept : QString());

    const QByteArrayList received = holder.requests();
    QCOMPARE(received.size(), 2);
    const QByteArray sent = keptLogin ? kept.toUtf8() : QByteArrayLiteral("typed-by-the-user");
    const QByteArray authorization
        = own || !keptLogin ? "Basic " + ("admin:" + sent).toBase64() : QByteArrayLiteral("-");
    for (const QByteArray &line : received)
        QCOMPARE(line, "GET /orvi/doc " + authorization);

    QCoreApplication::processEvents();
    if (own) {
        QCOMPARE(messages.count(), 0);
        return;
    }
    // Told once, with who holds the port, however often the kept password
    // is withheld.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(
        messages.titles().first(), QStringLiteral("Another program holds the local database server's port"));
    QVERIFY2(messages.allText().contains(holderName), qPrintable(messages.allText()));
    QVERIFY(messages.allText().contains(QStringLiteral("port %1 of 127.0.0.1").arg(holder.port())));
}

// A server that stopped is proven no more, its process id still recorded.
void tst_LocalServerProof::stoppedServerIsNoServerOfTheUser()
{
    QScopedPointer<PortHolder> holder(new PortHolder(PortHolder::Account::Own));
    QVERIFY2(holder->start(), qPrintable(holder->failure()));
    record(holder->pid());
    const int port = holder->port();
    QVERIFY(LOCAL_SERVER::isOwnServer(port));
    holder.reset();

    QString holderName = QStringLiteral("unset");
    QVERIFY(!LOCAL_SERVER::isOwnServer(port, &holderName));
    QVERIFY(holderName.isEmpty());
}

REQUEST *tst_LocalServerProof::keptLoginRequest(int port, const QString &password)
{
    if (!TestSupport::storePasswordDirectly(
            QStringLiteral("127.0.0.1:%1//srvadmpassword").arg(port), password))
        return nullptr;
    auto *request = new REQUEST;
    request->hostname = QStringLiteral("127.0.0.1");
    request->port = port;
    request->dbname = QStringLiteral("orvi");
    request->user = LOCAL_SERVER::administrator();
    request->password = password;
    request->silent = true;
    request->checkUnauthorized = false;
    request->caching = false;
    return request;
}

// The user's server closes a kept connection under a read, which libcurl
// then sends again on a new connection by itself: to whoever holds the port
// by then.
void tst_LocalServerProof::keptLoginNeverFollowsAReconnection_data()
{
    QTest::addColumn<bool>("takenOver");

    QTest::newRow("the server keeps its port") << false;
    // Another account lies in wait for the port, trying bind() again and
    // again, and gets it before the connection closes.
    QTest::newRow("another account takes the port") << true;
}

void tst_LocalServerProof::keptLoginNeverFollowsAReconnection()
{
    QFETCH(bool, takenOver);

    PortHolder server { PortHolder::Account::Own, PortHolder::Address::Loopback,
        takenOver ? PortHolder::Behaviour::LetGo : PortHolder::Behaviour::Close };
    QVERIFY2(server.start(), qPrintable(server.failure()));
    record(server.pid());
    PortHolder taker;
    if (takenOver && !taker.startWaiting(server.port()))
        QSKIP(qPrintable(taker.failure()));
    const QString kept = QStringLiteral("kept-password-of-the-local-server");
    const QScopedPointer<REQUEST> request(keptLoginRequest(server.port(), kept));
    QVERIFY(request);

    MessageLog messages;
    QCOMPARE(request->get(QByteArrayLiteral("doc")).value(QStringLiteral("_id")).toString(),
        QStringLiteral("doc"));
    const QVariantMap again = request->get(QByteArrayLiteral("doc"));

    const QByteArray line = "GET /orvi/doc Basic " + ("admin:" + kept.toUtf8()).toBase64();
    if (!takenOver) {
        // Proven again on the new connection, the login goes along.
        QCOMPARE(again.value(QStringLiteral("_id")).toString(), QStringLiteral("doc"));
        QCOMPARE(server.requests(), QByteArrayList({ line, line, line }));
        return;
    }
    QVERIFY2(again.isEmpty(), qPrintable(QString::fromUtf8(Json::serialize(again))));
    QCOMPARE(server.requests(), QByteArrayList({ line, line }));
    // It held the port when libcurl connected again, and got nothing.
    QString holderName;
    QVERIFY(!LOCAL_SERVER::isOwnServer(server.port(), &holderName));
    QCOMPARE(holderName, QStringLiteral("process %1 (python3) of the account nobody").arg(taker.pid()));
    QCOMPARE(taker.requests(), QByteArrayList());
}

// A socket of another account on "::" that takes IPv6 alone takes no
// connection to 127.0.0.1: the user's server there is still the user's.
void tst_LocalServerProof::ipv6OnlyListenerLeavesTheServerProven()
{
    PortHolder server { PortHolder::Account::Own, PortHolder::Address::Loopback,
        PortHolder::Behaviour::Close };
    QVERIFY2(server.start(), qPrintable(server.failure()));
    record(server.pid());
    PortHolder beside { PortHolder::Account::Other, PortHolder::Address::Ipv6Only };
    if (!beside.start(server.port()))
        QSKIP(qPrintable(beside.failure()));
    const QString kept = QStringLiteral("kept-password-of-the-local-server");
    const QScopedPointer<REQUEST> request(keptLoginRequest(server.port(), kept));
    QVERIFY(request);

    MessageLog messages;
    QString holderName = QStringLiteral("unset");
    QVERIFY(LOCAL_SERVER::isOwnServer(server.port(), &holderName));
    QVERIFY(holderName.isEmpty());
    QCOMPARE(LOCAL_SERVER::administratorPassword(QStringLiteral("127.0.0.1"), server.port()), kept);
    QCOMPARE(request->get(QByteArrayLiteral("doc")).value(QStringLiteral("_id")).toString(),
        QStringLiteral("doc"));
    QCOMPARE(
        server.requests(), QByteArrayList { "GET /orvi/doc Basic " + ("admin:" + kept.toUtf8()).toBase64() });
    QCOMPARE(beside.requests(), QByteArrayList());
    QCoreApplication::processEvents();
    QCOMPARE(messages.count(), 0);
}

QTEST_MAIN(tst_LocalServerProof)
#include "tst_localserver.moc"
