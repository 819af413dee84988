#ifndef ORVI_TESTS_PHONESTANDIN_H
#define ORVI_TESTS_PHONESTANDIN_H

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QVariantMap>

class QUdpSocket;

// A phone application for the phone link's tests: it listens for the
// link's datagrams on loopback addresses and sends datagrams as a phone
// would, from a loopback address of the test's choice.
class PhoneStandIn : public QObject
{
    Q_OBJECT

public:
    struct Received
    {
        QHostAddress to; // the address it was sent to
        QVariantMap data;
        QByteArray raw;
    };

    // Listens on each address at one free port, the same for all.
    explicit PhoneStandIn(
        const QList<QHostAddress> &addresses = { QHostAddress(QStringLiteral("127.0.0.1")) },
        QObject *parent = nullptr);
    ~PhoneStandIn() override;

    // The port the phone listens on ("phone/phone-port").
    quint16 port() const { return m_port; }
    // A UDP port nothing listens on now, for the link ("phone/listen-port").
    static quint16 freePort();
    // Points the settings at this phone: the link listens on linkPort,
    // "broadcasts" to broadcast and pairs with imei.
    void configure(
        quint16 linkPort, const QString &imei, const QHostAddress &broadcast, int heartbeat = 3600);

    // Sends raw bytes, or an object as JSON, to the link from address.
    void sendRaw(
        const QByteArray &bytes, const QHostAddress &from = QHostAddress(QStringLiteral("127.0.0.1")));
    void send(const QVariantMap &data, const QHostAddress &from = QHostAddress(QStringLiteral("127.0.0.1")));

    QList<Received> received() const { return m_received; }
    int count() const { return m_received.size(); }
    void clear() { m_received.clear(); }

signals:
    void datagram(const PhoneStandIn::Received &received);

private:
    QList<QUdpSocket *> m_sockets;
    QList<Received> m_received;
    quint16 m_port = 0;
    quint16 m_linkPort = 0;
};

#endif
