/*
 * Exchanges JSON datagrams over UDP with a phone and turns them into a call status and signals.
 * The object moves into the thread it runs itself, so the public slots emit relay signals that are
 * queued to slots working on the socket, the timers and the plain members there; the status is
 * atomic because other threads read it. Incoming data passes readPendingDatagrams(), which filters
 * by size, sender and syntax, and then processData(), which checks the pairing. A heartbeat sends
 * CONNECT and a short answer timer repeats it until an OK comes or the phone counts as
 * disconnected.
 */
#include "phonelink/mobilecomm.h"

#include "database/json.h"
#include "database/msettings.h"
#include "phonelink/logging.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

namespace {

// A member as text: anything but a JSON string counts as missing.
QString textOf(const QVariantMap &map, const QString &key)
{
    // JSON numbers are not converted: a "data" of 5 gives an empty text, not "5".
    const QVariant value = map.value(key);
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// Outside text for a window: control characters out.
QString withoutControls(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    }
    return clean;
}

} // namespace

MOBILECOMM::MOBILECOMM()
{
    qRegisterMetaType<MOBILECOMM::Status>("MOBILECOMM::Status");
    // Each public slot relays into the link's thread; the relays are queued
    // behind init(), so nothing asked for early is lost.
    QObject::connect(this, &MOBILECOMM::sigPreject, this, &MOBILECOMM::slotReject, Qt::QueuedConnection);
    QObject::connect(this, &MOBILECOMM::sigPhangup, this, &MOBILECOMM::slotHangup, Qt::QueuedConnection);
    QObject::connect(this, &MOBILECOMM::sigPaccept, this, &MOBILECOMM::slotAccept, Qt::QueuedConnection);
    QObject::connect(this, &MOBILECOMM::sigPcall, this, &MOBILECOMM::slotCall, Qt::QueuedConnection);
    QObject::connect(this, &MOBILECOMM::sigPconnect, this, &MOBILECOMM::slotConnect, Qt::QueuedConnection);
    QObject::connect(this, &MOBILECOMM::sigPdiscover, this, &MOBILECOMM::slotDiscover, Qt::QueuedConnection);
    QObject::connect(this, &MOBILECOMM::sigPsendSMS, this, &MOBILECOMM::slotSendSMS, Qt::QueuedConnection);
    QObject::connect(this, &MOBILECOMM::sigPreload, this, &MOBILECOMM::slotReload, Qt::QueuedConnection);
    QObject::connect(
        this, &MOBILECOMM::sigPloadSettings, this, &MOBILECOMM::slotLoadSettings, Qt::QueuedConnection);

    start();
    // A QThread object belongs to the thread that made it; without this move the queued slots
    // would run there and not in the link's own thread.
    moveToThread(this);
    // Queued, so that the socket and the timers are made in the thread that will use them.
    QMetaObject::invokeMethod(this, "init", Qt::QueuedConnection);
}

MOBILECOMM *MOBILECOMM::s_instance = nullptr;

MOBILECOMM::~MOBILECOMM()
{
    if (s_instance == this)
        s_instance = nullptr;
    // A blocking call into the own thread would wait for itself forever. From another thread
    // shutdown() is carried out first, and wait() then makes sure that no running QThread is
    // destroyed.
    if (isRunning() && QThread::currentThread() != this) {
        QMetaObject::invokeMethod(this, "shutdown", Qt::BlockingQueuedConnection);
        wait();
    }
}

MOBILECOMM *MOBILECOMM::instance()
{
    return s_instance;
}

void MOBILECOMM::setInstance(MOBILECOMM *link)
{
    s_instance = link;
}

void MOBILECOMM::shutdown()
{
    // The socket and the timers belong to this thread: they go here.
    delete m_socket;
    delete m_heartbeatTimer;
    delete m_answerTimer;
    delete m_pollTimer;
    m_socket = nullptr;
    m_heartbeatTimer = m_answerTimer = m_pollTimer = nullptr;
    // Only the thread an object lives in can push it to another, so this happens before quit()
    // ends the event loop here.
    moveToThread(QCoreApplication::instance()->thread());
    quit();
}

void MOBILECOMM::reject()
{
    emit sigPreject();
}
void MOBILECOMM::accept()
{
    emit sigPaccept();
}
void MOBILECOMM::hangup()
{
    emit sigPhangup();
}
void MOBILECOMM::connect()
{
    emit sigPconnect();
}
void MOBILECOMM::discover()
{
    emit sigPdiscover();
}
void MOBILECOMM::call(const QString &number)
{
    emit sigPcall(number);
}
void MOBILECOMM::sendSMS(const QString &number, const QString &text)
{
    emit sigPsendSMS(number, text);
}
void MOBILECOMM::reload()
{
    emit sigPreload();
}
void MOBILECOMM::loadSettings()
{
    emit sigPloadSettings();
}

void MOBILECOMM::init()
{
    m_status.storeRelease(Disconnected);
    MSettings *settings = MSettings::instance();
    const quint16 listenPort = quint16(settings->value(QStringLiteral("phone/listen-port"), 22223).toInt());
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(
            QHostAddress::AnyIPv4, listenPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        qCWarning(lcPhonelink) << "cannot bind the phone link's port" << listenPort
                               << m_socket->errorString();

    // A second way into readPendingDatagrams() beside readyRead, which does not come again while
    // earlier datagrams are still unread, as after a failed read there.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(100);
    QObject::connect(m_pollTimer, &QTimer::timeout, this, &MOBILECOMM::readPendingDatagrams);
    m_pollTimer->start();

    slotLoadSettings();
    QObject::connect(m_socket, &QUdpSocket::readyRead, this, &MOBILECOMM::readPendingDatagrams);

    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setInterval(m_heartbeat);
    QObject::connect(m_heartbeatTimer, &QTimer::timeout, this, &MOBILECOMM::slotHeartbeat);
    m_heartbeatTimer->start();

    m_answerTimer = new QTimer(this);
    m_answerTimer->setInterval(250);
    m_answerTimer->setSingleShot(true);
    QObject::connect(m_answerTimer, &QTimer::timeout, this, &MOBILECOMM::slotHeartbeatTimeout);

    // Last, since it sends the first CONNECT through the socket and restarts the heartbeat timer.
    slotReload();
}

// A changed heartbeat is stored here but reaches the running timer only through slotReload(); the
// other values count from the next datagram on. A setting of 0 becomes 1 and so 1000 milliseconds.
void MOBILECOMM::slotLoadSettings()
{
    MSettings *settings = MSettings::instance();
    m_imei = settings->value(QStringLiteral("phone/imei")).toString();
    // Below a second the phone would hear of nothing else.
    m_heartbeat = qMax(1, settings->value(QStringLiteral("phone/heartbeat"), 5).toInt()) * 1000;
    m_phonePort = quint16(settings->value(QStringLiteral("phone/phone-port"), 22222).toInt());
    m_broadcast = QHostAddress(
        settings->value(QStringLiteral("phone/broadcast-address"), QStringLiteral("255.255.255.255"))
            .toString());
}

void MOBILECOMM::slotReload()
{
    slotLoadSettings();
    // The phone proves its address afresh.
    m_phoneAddress = QHostAddress();
    // Comes after the address is cleared, so that the CONNECT is broadcast and a phone with a new
    // address or a newly chosen IMEI can answer.
    slotConnect();
    if (m_heartbeatTimer) {
        m_heartbeatTimer->setInterval(m_heartbeat);
        m_heartbeatTimer->start();
    }
}

void MOBILECOMM::setStatus(Status status)
{
    // Stored before the signal, so that a directly called receiver finds it in status() already.
    // The signal also comes when the value has not changed, as after each answered heartbeat.
    m_status.storeRelease(status);
    emit sigStatusChanged(status);
}

bool MOBILECOMM::fromOwnNetwork(const QHostAddress &address) const
{
    if (address.isLoopback())
        return true;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            // With a prefix length of 24 the first three bytes of an IPv4 address have to match. A
            // length of 0 would match every address and is left out.
            if (entry.ip().protocol() == address.protocol() && entry.prefixLength() > 0
                && address.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
        }
    }
    return false;
}

void MOBILECOMM::readPendingDatagrams()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        // The limit itself still passes: 4096 bytes are parsed, 4097 are not. The oversized
        // datagram has to be taken off the socket all the same, or the loop would meet it again.
        if (size > maxDatagram) {
            // Read and dropped unparsed.
            const QNetworkDatagram dropped = m_socket->receiveDatagram(0);
            Q_UNUSED(dropped)
            qCDebug(lcPhonelink) << "a datagram of" << size << "bytes dropped";
            continue;
        }
        const QNetworkDatagram datagram = m_socket->receiveDatagram(maxDatagram);
        if (!datagram.isValid()) {
            qCDebug(lcPhonelink) << "reading a datagram failed" << m_socket->error();
            return;
        }
        const QHostAddress sender(datagram.senderAddress().toIPv4Address());
        if (!fromOwnNetwork(sender)) {
            qCDebug(lcPhonelink) << "a datagram from outside dropped" << datagram.senderAddress();
            continue;
        }
        bool ok = false;
        const QVariant value = Json::parse(datagram.data(), &ok);
        if (!ok) {
            qCDebug(lcPhonelink) << "a datagram that is no JSON dropped";
            continue;
        }
        // JSON that is no object becomes an empty map, which processData() drops for its missing
        // IMEI.
        processData(value.toMap(), sender);
    }
}

void MOBILECOMM::processData(const QVariantMap &data, const QHostAddress &sender)
{
    const QString cmd = textOf(data, QStringLiteral("cmd"));
    const QString imei = textOf(data, QStringLiteral("imei"));
    const QString value = withoutControls(textOf(data, QStringLiteral("data")));
    const QString name = withoutControls(textOf(data, QStringLiteral("name")));
    if (imei.isEmpty())
        return;
    // An empty IMEI setting pairs with no phone at all.
    const bool paired = !m_imei.isEmpty() && imei == m_imei;
    // Once the paired phone has answered, its IMEI counts from its address
    // alone.
    if (paired && !m_phoneAddress.isNull() && !sender.isNull() && sender != m_phoneAddress) {
        qCDebug(lcPhonelink) << "the paired IMEI from another address dropped" << sender;
        return;
    }

    if (cmd == QLatin1String("CONNECT")) {
        if (!paired)
            return;
        // The one place the address is learned: from then on writeDatagram() sends commands
        // straight to it.
        if (m_phoneAddress.isNull())
            m_phoneAddress = sender;
        if (value.isEmpty())
            return; // neither an answer nor a request
        if (value == QLatin1String("OK")) {
            if (m_answerTimer)
                m_answerTimer->stop();
            // A heartbeat's answer must not end a ringing or active call, so these two statuses
            // stay; Disconnected becomes Idle.
            const Status now = status();
            setStatus(now == Incoming || now == Talking ? now : Idle);
        } else {
            writeDatagram(command(QStringLiteral("CONNECT"), QStringLiteral("OK")));
            setStatus(status() == Disconnected ? Idle : status());
        }
        return;
    }
    // Comes before the pairing check, since the answers wanted here are those of phones not paired
    // yet.
    if (cmd == QLatin1String("DISCOVER")) {
        emit sigDiscovered(imei, value);
        return;
    }
    if (!paired)
        return;
    if (cmd == QLatin1String("CALL_INCOMING")) {
        // The phone repeats a ringing call: one window for it is enough.
        if (status() == Incoming && value == m_ringing)
            return;
        // Status and number together tell a repeat: after CALL_IDLE the same number ringing again
        // is a new call.
        m_ringing = value;
        // The status is stored before both signals, so that a receiver of sigIncoming finds it in
        // status(); setStatus() would emit sigStatusChanged first.
        m_status.storeRelease(Incoming);
        emit sigIncoming(value, name);
        emit sigStatusChanged(Incoming);
    } else if (cmd == QLatin1String("CALL_ACTIVE")) {
        m_status.storeRelease(Talking);
        emit sigTalking(value, name);
        emit sigStatusChanged(Talking);
    } else if (cmd == QLatin1String("CALL_IDLE")) {
        m_status.storeRelease(Idle);
        emit sigIdle(value, name);
        emit sigStatusChanged(Idle);
    }
}

QVariantMap MOBILECOMM::command(const QString &cmd, const QString &data) const
{
    return { { QStringLiteral("cmd"), cmd }, { QStringLiteral("imei"), m_imei },
        { QStringLiteral("data"), data } };
}

void MOBILECOMM::writeDatagram(const QVariantMap &data)
{
    bool ok = false;
    const QByteArray text = Json::serialize(data, &ok);
    if (!ok || !m_socket)
        return;
    const bool discovery = data.value(QStringLiteral("cmd")).toString() == QLatin1String("DISCOVER");
    // A discovery is broadcast even when the paired phone's address is known, as other phones
    // should answer too. Other commands are broadcast just until that address is known.
    const QHostAddress target = !discovery && !m_phoneAddress.isNull() ? m_phoneAddress : m_broadcast;
    m_socket->writeDatagram(text, target, m_phonePort);
}

void MOBILECOMM::sendCommand(const QVariantMap &data)
{
    writeDatagram(data);
}

void MOBILECOMM::slotReject()
{
    // Neither this nor slotAccept() or slotHangup() changes the status: it follows from what the
    // phone reports.
    writeDatagram(command(QStringLiteral("CALL_INCOMING"), QStringLiteral("REJECT")));
}

void MOBILECOMM::slotAccept()
{
    writeDatagram(command(QStringLiteral("CALL_INCOMING"), QStringLiteral("ACCEPT")));
}

void MOBILECOMM::slotHangup()
{
    writeDatagram(command(QStringLiteral("CALL_ACTIVE"), QStringLiteral("REJECT")));
}

void MOBILECOMM::slotConnect()
{
    writeDatagram(command(QStringLiteral("CONNECT"), QStringLiteral("Orvi")));
}

void MOBILECOMM::slotDiscover()
{
    writeDatagram({ { QStringLiteral("cmd"), QStringLiteral("DISCOVER") } });
}

void MOBILECOMM::slotCall(const QString &number)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString digits = number;
    // "01 23 4" is sent as "01234"; other characters stay.
    digits.remove(blanks);
    writeDatagram(command(QStringLiteral("CALL"), digits));
    setStatus(Calling);
}

void MOBILECOMM::slotSendSMS(const QString &number, const QString &text)
{
    // No phone application reads text messages yet; the datagram is the
    // one the phone side has been promised.
    writeDatagram({ { QStringLiteral("command"), QStringLiteral("sms") },
        { QStringLiteral("number"), number }, { QStringLiteral("text"), text } });
}

void MOBILECOMM::slotHeartbeat()
{
    // With a period of a second the cycle's last wait ends with the tick:
    // the cycle finishes first.
    if (!m_answerTimer || m_answerTimer->isActive())
        return;
    // The tick sends the first CONNECT and each of three timeouts one more. With no answer the
    // fourth timeout, about 4 times 250 milliseconds after the tick, sets Disconnected.
    m_answerTimer->start();
    m_missed = 0;
    slotConnect();
}

void MOBILECOMM::slotHeartbeatTimeout()
{
    ++m_missed;
    if (m_missed > 3) {
        // Forgetting the address lets the phone come back from a new one, since CONNECT is
        // broadcast again.
        m_phoneAddress = QHostAddress();
        setStatus(Disconnected);
        if (m_heartbeatTimer)
            m_heartbeatTimer->start();
        return;
    }
    m_answerTimer->start();
    slotConnect();
}
