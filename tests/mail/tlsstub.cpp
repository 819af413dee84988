/*
 * Plays an IMAP, POP3 or SMTP server on the local host that offers TLS, from the start or by
 * upgrade, and refuses logins unless a test's own m_answer takes over. incomingConnection() sets
 * up a socket for each client, records what arrives and cuts it into lines, and answer() replies
 * to one line at a time. What came encrypted and what came in plain text is kept apart in
 * m_secured and m_plain, over all connections together. The certificate has to be set before a
 * client connects, as each socket gets it on arrival.
 */
#include "tlsstub.h"

#include <QFile>
#include <QSslSocket>

TlsStub::TlsStub(Protocol protocol, bool implicitTls, QObject *parent)
    : QTcpServer(parent), m_protocol(protocol), m_implicitTls(implicitTls)
{
    // Port 0 lets the system pick a free port.
    listen(QHostAddress::LocalHost, 0);
}

bool TlsStub::setCertificate(const QString &chainFile, const QString &keyFile)
{
    m_chain = QSslCertificate::fromPath(chainFile);
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly))
        return false;
    // The key is read as an elliptic curve key, the kind TestCertificates makes; one of another
    // kind comes out null and gives false.
    m_key = QSslKey(key.readAll(), QSsl::Ec);
    return !m_chain.isEmpty() && !m_key.isNull();
}

QByteArray TlsStub::loginCommand() const
{
    switch (m_protocol) {
    case Imap:
        return "LOGIN";
    case Pop3:
        return "USER";
    case Smtp:
        return "AUTH";
    }
    return QByteArray();
}

void TlsStub::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificateChain(m_chain);
    socket->setPrivateKey(m_key);
    // The client is not asked for a certificate.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // As a server does, it ends a connection that breaks TLS (a client that
    // refused the certificate may still write in plain text).
    connect(socket, &QSslSocket::errorOccurred, socket, &QSslSocket::abort);
    static const QByteArray greetings[]
        = { "* OK IMAP4rev1 ready\r\n", "+OK ready\r\n", "220 stub ESMTP\r\n" };
    // The protocol's value is the index, so the greetings must keep the order of the enum.
    const QByteArray greeting = greetings[m_protocol];
    // With implicit TLS the greeting has to wait for the handshake. After a STARTTLS upgrade the
    // same signal arrives, but the client was greeted long before.
    connect(socket, &QSslSocket::encrypted, this, [this, socket, greeting] {
        if (m_implicitTls)
            socket->write(greeting);
    });
    // The state is kept by socket address, which a later socket may get again, so it goes with the
    // socket.
    connect(socket, &QObject::destroyed, this, [this, socket] {
        m_buffers.remove(socket);
        m_awaitingAuthData.remove(socket);
    });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] {
        const QByteArray bytes = socket->readAll();
        (socket->isEncrypted() ? m_secured : m_plain) += bytes;
        QByteArray &buffer = m_buffers[socket];
        buffer += bytes;
        int end;
        // One read may bring several lines or part of one: of "USER a\r\nPA" the first line is
        // answered and "PA" waits for the rest.
        while ((end = buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            answer(socket, line);
        }
    });
    if (m_implicitTls)
        socket->startServerEncryption();
    else
        socket->write(greeting);
}

void TlsStub::answer(QSslSocket *socket, const QByteArray &line)
{
    // A handler that returns true has dealt with the line itself; otherwise the standard reply
    // follows.
    if (m_answer && m_answer(socket, line))
        return;
    const QList<QByteArray> words = line.split(' ');
    const bool secured = socket->isEncrypted();
    switch (m_protocol) {
    case Imap: {
        // An IMAP line starts with the client's tag, which the final reply has to repeat; the
        // command is the second word.
        const QByteArray tag = words.value(0);
        const QByteArray command = words.value(1).toUpper();
        if (command == "CAPABILITY") {
            socket->write("* CAPABILITY IMAP4rev1" + QByteArray(secured ? "" : " STARTTLS") + "\r\n" + tag
                + " OK done\r\n");
        } else if (command == "STARTTLS" && !secured) {
            // The reply goes out in plain text before the handshake starts, since the client
            // begins TLS only after reading it. POP3 and SMTP keep the same order.
            socket->write(tag + " OK begin TLS\r\n");
            socket->startServerEncryption();
        } else if (command == "LOGIN") {
            socket->write(tag + " NO [AUTHENTICATIONFAILED] refused\r\n");
        } else if (command == "LOGOUT") {
            socket->write("* BYE\r\n" + tag + " OK done\r\n");
            socket->disconnectFromHost();
        } else {
            socket->write(tag + " BAD unknown\r\n");
        }
        break;
    }
    case Pop3: {
        const QByteArray command = words.value(0).toUpper();
        if (command == "CAPA")
            socket->write("+OK\r\nUSER\r\n" + QByteArray(secured ? "" : "STLS\r\n") + ".\r\n");
        else if (command == "STLS" && !secured) {
            socket->write("+OK begin TLS\r\n");
            // Once encrypted, STLS is no longer offered and falls through to the unknown commands.
            socket->startServerEncryption();
        } else if (command == "USER")
            socket->write("+OK\r\n");
        else if (command == "PASS")
            socket->write("-ERR [AUTH] refused\r\n");
        else if (command == "QUIT") {
            socket->write("+OK bye\r\n");
            socket->disconnectFromHost();
        } else
            socket->write("-ERR unknown\r\n");
        break;
    }
    case Smtp: {
        const QByteArray command = words.value(0).toUpper();
        // After a 334 the next line is login data and not a command, even if it reads "QUIT".
        // remove() is true only for a waiting socket and ends the wait at once.
        if (m_awaitingAuthData.remove(socket)) {
            socket->write("535 5.7.8 refused\r\n");
        } else if (command == "EHLO") {
            socket->write(
                "250-stub\r\n" + QByteArray(secured ? "" : "250-STARTTLS\r\n") + "250 AUTH PLAIN LOGIN\r\n");
        } else if (command == "HELO") {
            socket->write("250 stub\r\n");
        } else if (command == "STARTTLS" && !secured) {
            socket->write("220 begin TLS\r\n");
            socket->startServerEncryption();
        } else if (command == "AUTH") {
            // "AUTH PLAIN <data>" has three words and is refused at once; "AUTH LOGIN" has two,
            // gets a 334 and is refused after the next line, without a second prompt for the
            // password.
            if (words.size() > 2) {
                socket->write("535 5.7.8 refused\r\n");
            } else {
                m_awaitingAuthData.insert(socket);
                socket->write("334 \r\n");
            }
        } else if (command == "QUIT") {
            socket->write("221 bye\r\n");
            socket->disconnectFromHost();
        } else {
            socket->write("502 unknown\r\n");
        }
        break;
    }
    }
}
