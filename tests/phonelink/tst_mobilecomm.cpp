#include "database/msettings.h"
#include "phonelink/mobilecomm.h"
#include "phonestandin.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString imei = QStringLiteral("356938035643809");
const QHostAddress phone(QStringLiteral("127.0.0.1"));
const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));
const QHostAddress broadcast(QStringLiteral("127.0.0.3"));

QVariantMap datagram(const QString &cmd, const QString &data, const QString &from = imei)
{
    return { { QStringLiteral("cmd"), cmd }, { QStringLiteral("imei"), from },
        { QStringLiteral("data"), data } };
}

QVariantMap connectRequest(const QString &who = imei)
{
    return datagram(QStringLiteral("CONNECT"), QStringLiteral("Orvi"), who);
}

// The link emits from its own thread, and a QSignalSpy records in the
// thread that emits: the spies listen to this copy of the link's signals,
// which arrive queued in the test's thread.
class LinkSignals : public QObject
{
    Q_OBJECT

public:
    explicit LinkSignals(MOBILECOMM *link)
    {
        connect(link, &MOBILECOMM::sigIncoming, this, &LinkSignals::incoming, Qt::QueuedConnection);
        connect(link, &MOBILECOMM::sigTalking, this, &LinkSignals::talking, Qt::QueuedConnection);
        connect(link, &MOBILECOMM::sigIdle, this, &LinkSignals::idle, Qt::QueuedConnection);
        connect(link, &MOBILECOMM::sigStatusChanged, this, &LinkSignals::statusChanged, Qt::QueuedConnection);
        connect(link, &MOBILECOMM::sigDiscovered, this, &LinkSignals::discovered, Qt::QueuedConnection);
    }

signals:
    void incoming(const QString &number, const QString &name);
    void talking(const QString &number, const QString &name);
    void idle(const QString &number, const QString &name);
    void statusChanged(MOBILECOMM::Status status);
    void discovered(const QString &imei, const QString &name);
};

} // namespace

// The datagram link to the phone.
class tst_MobileComm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init();
    void cleanup();

    void heartbeatWithoutAnswer();
    void pairedPhoneOnly();
    void malformedDatagrams_data();
    void malformedDatagrams();
    void discovery();
    void calls();
    void reloadTakesTheNewPhone();

private:
    // Starts the link and waits for its first "CONNECT".
    void startLink(int heartbeat = 3600);
    // The phone answers the heartbeat; the link counts it as there.
    void answer(const QHostAddress &from = phone);
    QList<MOBILECOMM::Status> statuses() const;

    PhoneStandIn *standIn = nullptr;
    MOBILECOMM *link = nullptr;
    LinkSignals *relay = nullptr;
    QSignalSpy *statusSpy = nullptr;
};

void tst_MobileComm::init()
{
    TestSupport::resetState();
    standIn = new PhoneStandIn({ phone, broadcast });
}

void tst_MobileComm::cleanup()
{
    // The link's thread ends first: nothing it emits reaches a spy that went.
    delete link;
    delete statusSpy;
    delete relay;
    delete standIn;
    statusSpy = nullptr;
    relay = nullptr;
    link = nullptr;
    standIn = nullptr;
}

void tst_MobileComm::startLink(int heartbeat)
{
    standIn->configure(PhoneStandIn::freePort(), imei, broadcast, heartbeat);
    link = new MOBILECOMM;
    relay = new LinkSignals(link);
    statusSpy = new QSignalSpy(relay, &LinkSignals::statusChanged);
    QTRY_COMPARE(standIn->count(), 1);
    QCOMPARE(standIn->received().first().data, connectRequest());
    QCOMPARE(standIn->received().first().to, broadcast);
    QCOMPARE(link->status(), MOBILECOMM::Disconnected);
    standIn->clear();
}

void tst_MobileComm::answer(const QHostAddress &from)
{
    const int before = statusSpy->count();
    standIn->send(datagram(QStringLiteral("CONNECT"), QStringLiteral("OK")), from);
    QTRY_COMPARE(statusSpy->count(), before + 1);
    QCOMPARE(link->status(), MOBILECOMM::Idle);
}

QList<MOBILECOMM::Status> tst_MobileComm::statuses() const
{
    QList<MOBILECOMM::Status> list;
    for (const QList<QVariant> &args : *statusSpy)
        list.append(args.at(0).value<MOBILECOMM::Status>());
    return list;
}

void tst_MobileComm::heartbeatWithoutAnswer()
{
    startLink(1);
    // One cycle: four requests, then the phone counts as gone; the next
    // cycle starts a whole period later.
    struct Event
    {
        bool connect;
    };
    QList<Event> events;
    connect(standIn, &PhoneStandIn::datagram, this, [&events](const PhoneStandIn::Received &r) {
        if (r.data == connectRequest())
            events.append({ true });
    });
    connect(link, &MOBILECOMM::sigStatusChanged, this, [&events](MOBILECOMM::Status s) {
        if (s == MOBILECOMM::Disconnected)
            events.append({ false });
    });
    QTRY_VERIFY_WITH_TIMEOUT(events.size() >= 6, 10000);
    // A busy test thread may take the last request's datagram after the
    // status it preceded; never does a fifth request come before it.
    int requests = 0;
    while (requests < events.size() && events.at(requests).connect)
        ++requests;
    QVERIFY2(requests == 4 || requests == 3, qPrintable(QString::number(requests)));
    QVERIFY(requests + 1 < events.size());
    QVERIFY(!events.at(requests).connect);
    for (const PhoneStandIn::Received &r : standIn->received())
        QCOMPARE(r.to, broadcast); // nobody answered, so nobody has an address
}

void tst_MobileComm::pairedPhoneOnly()
{
    startLink();
    answer();
    QCOMPARE(statuses(), QList<MOBILECOMM::Status> { MOBILECOMM::Idle });

    QSignalSpy incoming(relay, &LinkSignals::incoming);
    // The paired IMEI from another address, and another phone: nothing.
    standIn->send(datagram(QStringLiteral("CONNECT"), QStringLiteral("OK")), elsewhere);
    standIn->send(datagram(QStringLiteral("CALL_INCOMING"), QStringLiteral("+420 1")), elsewhere);
    standIn->send(connectRequest(QStringLiteral("999")), phone);
    standIn->send(
        datagram(QStringLiteral("CALL_INCOMING"), QStringLiteral("+420 1"), QStringLiteral("999")), phone);
    // Fixed wait: no incoming call comes from any of them.
    QVERIFY(!incoming.wait(500));
    QCOMPARE(statusSpy->count(), 1);
    QCOMPARE(standIn->count(), 0);

    // Commands go to the phone's own address now.
    link->call(QStringLiteral("+420 12 34"));
    QTRY_COMPARE(standIn->count(), 1);
    QCOMPARE(standIn->received().first().to, phone);
    QCOMPARE(standIn->received().first().data, datagram(QStringLiteral("CALL"), QStringLiteral("+4201234")));
    QTRY_COMPARE(link->status(), MOBILECOMM::Calling);
    QTRY_COMPARE(statuses().last(), MOBILECOMM::Calling);

    // A pairing request is answered at that address, and discovery still
    // goes to everyone.
    standIn->clear();
    standIn->send(connectRequest(), phone);
    link->discover();
    QTRY_COMPARE(standIn->count(), 2);
    QCOMPARE(standIn->received().at(0).data, datagram(QStringLiteral("CONNECT"), QStringLiteral("OK")));
    QCOMPARE(standIn->received().at(0).to, phone);
    QCOMPARE(standIn->received().at(1).data,
        (QVariantMap { { QStringLiteral("cmd"), QStringLiteral("DISCOVER") } }));
    QCOMPARE(standIn->received().at(1).to, broadcast);
}

void tst_MobileComm::malformedDatagrams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("{\"cmd\":");
    QTest::newRow("an array") << QByteArray("[\"CONNECT\",\"OK\"]");
    QTest::newRow("10 KiB") << QByteArray("{\"cmd\":\"CONNECT\",\"imei\":\"" + imei.toLatin1()
        + "\",\"data\":\"OK\",\"x\":\"" + QByteArray(10240, 'x') + "\"}");
    QTest::newRow("no imei") << QByteArray("{\"cmd\":\"CONNECT\",\"data\":\"OK\"}");
    QTest::newRow("lower-case command")
        << QByteArray("{\"cmd\":\"connect\",\"imei\":\"" + imei.toLatin1() + "\",\"data\":\"OK\"}");
    QTest::newRow("numeric data") << QByteArray(
        "{\"cmd\":\"CONNECT\",\"imei\":\"" + imei.toLatin1() + "\",\"data\":1}");
    QTest::newRow("numeric imei") << QByteArray(
        "{\"cmd\":\"CONNECT\",\"imei\":356938035643809,\"data\":\"OK\"}");
}

void tst_MobileComm::malformedDatagrams()
{
    QFETCH(QByteArray, bytes);
    startLink();
    standIn->sendRaw(bytes, phone);
    QVERIFY(!statusSpy->wait(400));
    QCOMPARE(standIn->count(), 0);
    QCOMPARE(link->status(), MOBILECOMM::Disconnected);
    // The link reads on.
    answer();
}

void tst_MobileComm::discovery()
{
    startLink();
    QSignalSpy found(relay, &LinkSignals::discovered);
    standIn->send(datagram(QStringLiteral("DISCOVER"), QStringLiteral("Pixel")), phone);
    standIn->send(datagram(QStringLiteral("DISCOVER"), QStringLiteral("Pixel")), phone);
    standIn->send(
        datagram(QStringLiteral("DISCOVER"), QStringLiteral("Other\x01"), QStringLiteral("111")), elsewhere);
    QTRY_COMPARE(found.count(), 3);
    QCOMPARE(found.at(0), (QList<QVariant> { imei, QStringLiteral("Pixel") }));
    QCOMPARE(found.at(2), (QList<QVariant> { QStringLiteral("111"), QStringLiteral("Other") }));
}

void tst_MobileComm::calls()
{
    startLink();
    answer();
    QSignalSpy incoming(relay, &LinkSignals::incoming);
    QSignalSpy talking(relay, &LinkSignals::talking);
    QSignalSpy idle(relay, &LinkSignals::idle);
    QVariantMap ring = datagram(QStringLiteral("CALL_INCOMING"), QStringLiteral("+420 123"));
    ring.insert(QStringLiteral("name"), QStringLiteral("Jan"));
    for (int k = 0; k < 3; ++k)
        standIn->send(ring, phone);
    QTRY_COMPARE(link->status(), MOBILECOMM::Incoming);
    // The status changes in the link's thread before its signal reaches
    // this one: the one call is heard first.
    QTRY_COMPARE(incoming.count(), 1);
    // Fixed wait: no second incoming call comes for the repeated rings.
    QVERIFY(!incoming.wait(400));
    QCOMPARE(incoming.count(), 1);
    QCOMPARE(incoming.first(), (QList<QVariant> { QStringLiteral("+420 123"), QStringLiteral("Jan") }));

    link->accept();
    QTRY_COMPARE(standIn->count(), 1);
    QCOMPARE(standIn->received().first().data,
        datagram(QStringLiteral("CALL_INCOMING"), QStringLiteral("ACCEPT")));
    standIn->send(datagram(QStringLiteral("CALL_ACTIVE"), QStringLiteral("+420 123")), phone);
    QTRY_COMPARE(talking.count(), 1);
    // A heartbeat answer during the call leaves the call as it is.
    standIn->send(datagram(QStringLiteral("CONNECT"), QStringLiteral("OK")), phone);
    QTRY_COMPARE(statuses().last(), MOBILECOMM::Talking);
    // Fixed wait: the heartbeat answer brings no change to idle.
    QVERIFY(!idle.wait(300));
    QCOMPARE(link->status(), MOBILECOMM::Talking);

    link->hangup();
    QTRY_COMPARE(standIn->count(), 2);
    QCOMPARE(
        standIn->received().at(1).data, datagram(QStringLiteral("CALL_ACTIVE"), QStringLiteral("REJECT")));
    standIn->send(datagram(QStringLiteral("CALL_IDLE"), QStringLiteral("+420 123")), phone);
    QTRY_COMPARE(idle.count(), 1);
    QTRY_COMPARE(statuses().last(), MOBILECOMM::Idle);

    // The same number rings anew after the call ended.
    standIn->send(ring, phone);
    QTRY_COMPARE(incoming.count(), 2);
}

void tst_MobileComm::reloadTakesTheNewPhone()
{
    startLink();
    answer();
    const QString other = QStringLiteral("490154203237518");
    MSettings::instance()->setValue(QStringLiteral("phone/imei"), other);
    link->reload();
    QTRY_COMPARE(standIn->count(), 1);
    QCOMPARE(standIn->received().first().data, connectRequest(other));
    QCOMPARE(standIn->received().first().to, broadcast);

    QSignalSpy incoming(relay, &LinkSignals::incoming);
    standIn->send(datagram(QStringLiteral("CALL_INCOMING"), QStringLiteral("1")), phone);
    // Fixed wait: no incoming call comes for the phone paired before.
    QVERIFY(!incoming.wait(400));
    standIn->send(datagram(QStringLiteral("CALL_INCOMING"), QStringLiteral("1"), other), phone);
    QTRY_COMPARE(incoming.count(), 1);
}

QTEST_MAIN(tst_MobileComm)
#include "tst_mobilecomm.moc"
