#ifndef ORVI_PHONELINK_MOBILECOMM_H
#define ORVI_PHONELINK_MOBILECOMM_H

#include <QAtomicInt>
#include <QHostAddress>
#include <QString>
#include <QThread>
#include <QVariantMap>

class QTimer;
class QUdpSocket;

// The link to the phone application: one JSON object per UDP datagram. It
// pairs with the phone of "phone/imei", keeps its heartbeat, turns the
// phone's datagrams into a status and signals, and sends the phone the
// commands the program asks for.
//
// The link runs in a thread of its own. Every public slot may be called
// from any thread: it is carried out in the link's thread, in the order of
// the calls, also when it came before the link was set up. Signals are
// emitted in the link's thread; status() may be read from anywhere.
//
// Datagrams count only from this machine or its own networks, and once the
// paired phone has answered, only from the address it answered from, until
// it is counted as disconnected; commands then go to that address alone.
class MOBILECOMM : public QThread
{
    Q_OBJECT

public:
    enum Status { Disconnected = 0, Idle = 1, Incoming = 2, Talking = 3, Calling = 4 };
    Q_ENUM(Status)

    // A datagram longer than this is dropped unread.
    static constexpr int maxDatagram = 4096;

    MOBILECOMM();
    ~MOBILECOMM() override;
    // The process-wide link that the start-up makes; null until then and
    // in programs that make none. It forgets itself when deleted.
    static MOBILECOMM *instance();
    static void setInstance(MOBILECOMM *link);

    Status status() const { return Status(m_status.loadAcquire()); }

public slots:
    void reject();
    void accept();
    void hangup();
    // Hides QObject::connect inside the class: its own code calls that one
    // by its qualified name.
    void connect();
    void discover();
    void call(const QString &number);
    void sendSMS(const QString &number, const QString &text);
    void reload();
    void loadSettings();

signals:
    void sigIncoming(const QString &number, const QString &name);
    void sigTalking(const QString &number, const QString &name);
    void sigIdle(const QString &number, const QString &name);
    void sigSMS(const QString &number, const QString &name);
    void sigStatusChanged(MOBILECOMM::Status status);
    void sigDiscovered(const QString &imei, const QString &name);

    // Relays of the public slots into the link's thread.
    void sigPreject();
    void sigPaccept();
    void sigPhangup();
    void sigPconnect();
    void sigPdiscover();
    void sigPcall(const QString &number);
    void sigPsendSMS(const QString &number, const QString &text);
    void sigPreload();
    void sigPloadSettings();

protected slots:
    void init();
    void readPendingDatagrams();
    void processData(const QVariantMap &data, const QHostAddress &sender = QHostAddress());
    void writeDatagram(const QVariantMap &data);
    void sendCommand(const QVariantMap &data);
    void slotReject();
    void slotAccept();
    void slotHangup();
    void slotConnect();
    void slotDiscover();
    void slotCall(const QString &number);
    void slotSendSMS(const QString &number, const QString &text);
    void slotReload();
    void slotLoadSettings();
    void slotHeartbeat();
    void slotHeartbeatTimeout();
    void shutdown();

private:
    static MOBILECOMM *s_instance;

    void setStatus(Status status);
    bool fromOwnNetwork(const QHostAddress &address) const;
    QVariantMap command(const QString &cmd, const QString &data) const;

    QUdpSocket *m_socket = nullptr;
    QString m_imei;
    QAtomicInt m_status { Disconnected };
    int m_heartbeat = 5000;
    int m_missed = 0;
    QTimer *m_heartbeatTimer = nullptr;
    QTimer *m_answerTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    // Where the paired phone answered from; null until it has answered.
    QHostAddress m_phoneAddress;
    // The number of the call ringing now.
    QString m_ringing;
    quint16 m_phonePort = 22222;
    QHostAddress m_broadcast;
};

Q_DECLARE_METATYPE(MOBILECOMM::Status)

#endif
