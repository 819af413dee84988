/*
 * Stands at the phone's end of a UDP link: sockets bound to one common port record what arrives
 * and pass it on as a signal, while datagrams to the link leave from short-lived sockets.
 * configure() has to run before the send methods, since it sets the link port they aim at.
 * Receiving needs a running event loop.
 */
#include "phonestandin.h"

#include "database/json.h"
#include "database/msettings.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

PhoneStandIn::PhoneStandIn(const QList<QHostAddress> &addresses, QObject *parent) : QObject(parent)
{
    // One port that is free on every address.
    for (int attempt = 0; attempt < 20 && m_sockets.size() < addresses.size(); ++attempt) {
        // Each attempt starts over with port 0, so the system picks one for the first address and
        // the others must get the same. If the first address gets 40000 and the second finds it
        // taken, both are dropped and a new port is tried.
        qDeleteAll(m_sockets);
        m_sockets.clear();
        m_port = 0;
        for (const QHostAddress &address : addresses) {
            auto *socket = new QUdpSocket(this);
            if (!socket->bind(address, m_port)) {
                delete socket;
                break;
            }
            m_port = socket->localPort();
            m_sockets.append(socket);
            connect(socket, &QUdpSocket::readyRead, this, [this, socket] {
                // Read until empty, since Qt does not emit readyRead again for datagrams left
                // pending.
                while (socket->hasPendingDatagrams()) {
                    const QNetworkDatagram datagram = socket->receiveDatagram();
                    Received received;
                    received.to = socket->localAddress();
                    received.raw = datagram.data();
                    received.data = Json::parse(received.raw).toMap();
                    m_received.append(received);
                    // The local variable datagram hides the signal of that name, hence this->.
                    emit this->datagram(received);
                }
            });
        }
    }
    if (m_sockets.size() < addresses.size())
        qFatal("the phone stand-in cannot listen");
}

PhoneStandIn::~PhoneStandIn() = default;

quint16 PhoneStandIn::freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::AnyIPv4), quint16(0));
    return probe.localPort();
}

void PhoneStandIn::configure(
    quint16 linkPort, const QString &imei, const QHostAddress &broadcast, int heartbeat)
{
    m_linkPort = linkPort;
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("phone/listen-port"), linkPort);
    settings->setValue(QStringLiteral("phone/phone-port"), m_port);
    settings->setValue(QStringLiteral("phone/broadcast-address"), broadcast.toString());
    settings->setValue(QStringLiteral("phone/imei"), imei);
    settings->setValue(QStringLiteral("phone/heartbeat"), heartbeat);
}

void PhoneStandIn::sendRaw(const QByteArray &bytes, const QHostAddress &from)
{
    QUdpSocket socket;
    // Binding to the given address sets the sender the link sees; the source port is a random free
    // one, not port().
    socket.bind(from, 0);
    socket.writeDatagram(bytes, QHostAddress(QStringLiteral("127.0.0.1")), m_linkPort);
}

void PhoneStandIn::send(const QVariantMap &data, const QHostAddress &from)
{
    sendRaw(Json::serialize(data), from);
}
