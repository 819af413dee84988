#ifndef ORVI_TESTS_TLSSTUB_H
#define ORVI_TESTS_TLSSTUB_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

class QSslSocket;

// A mail server on a loopback port that speaks just enough IMAP, POP3 or
// SMTP for a client to reach its login, which it refuses: over TLS from the
// first byte, or in plain text until the client asks for TLS (STARTTLS,
// STLS). It presents the certificate chain it is given and keeps every byte
// it receives, apart by whether it came before or over TLS.
class TlsStub : public QTcpServer
{
    Q_OBJECT
public:
    enum Protocol { Imap, Pop3, Smtp };

    TlsStub(Protocol protocol, bool implicitTls, QObject *parent = nullptr);

    // The chain (the server's own certificate first) and the server's key,
    // as PEM files; false when they could not be read.
    bool setCertificate(const QString &chainFile, const QString &keyFile);

    QByteArray plainReceived() const { return m_plain; }
    QByteArray securedReceived() const { return m_secured; }
    // The command that carries the login of the protocol ("LOGIN", "USER",
    // "AUTH"): it must never come before the server's certificate was taken.
    QByteArray loginCommand() const;

    // A server of the test's own: answer is asked first for every line
    // received and answers it when it returns true.
    using Answer = std::function<bool(QSslSocket *socket, const QByteArray &line)>;
    void setAnswer(const Answer &answer) { m_answer = answer; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QSslSocket *socket, const QByteArray &line);

    Protocol m_protocol;
    bool m_implicitTls;
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    QByteArray m_plain;
    QByteArray m_secured;
    QHash<QSslSocket *, QByteArray> m_buffers; // the start of a line
    QSet<QSslSocket *> m_awaitingAuthData; // SMTP: the line after "AUTH PLAIN"
    Answer m_answer;
};

#endif
