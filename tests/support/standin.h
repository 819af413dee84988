#ifndef ORVI_TESTS_STANDIN_H
#define ORVI_TESTS_STANDIN_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QTcpServer>

#include <functional>

class QNetworkAccessManager;
class QTcpSocket;

// A local HTTP stand-in for what a real server will not do on demand:
// scripted answers, slow answers, no answer, a connection closed halfway.
// In forwarding mode it passes every request on to a real server and
// answers with that server's reply. Either way it logs what arrived.
//
// In TLS mode it speaks HTTPS with the test certificate of certificate()
// (self-signed, for "localhost" and 127.0.0.1): a client trusts it only when
// it is told to. Requests of connections whose handshake failed never reach
// the log.
class StandInServer;

class StandIn : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // Content-Type defaults to JSON
        int delayMs = 0;
        bool neverAnswer = false;
        bool closeMidway = false; // headers and half the body, then the socket closes
        QByteArray raw; // when set: these bytes as they are, then the socket closes
        bool closeWithoutAnswer = false; // the socket closes without a byte of an answer
    };

    struct Logged
    {
        QByteArray method;
        QByteArray path; // raw, as sent
        QByteArray rawQuery; // raw, as sent, without "?"
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
        QByteArray target() const { return rawQuery.isEmpty() ? path : path + '?' + rawQuery; }
    };

    explicit StandIn(QObject *parent = nullptr);
    ~StandIn() override;

    quint16 port() const;

    // Serve the connections accepted from now on over TLS (or plain again).
    void setTls(bool on);
    bool isTls() const;
    // The certificate the TLS mode presents: the one authority a client
    // must trust to reach it.
    static QSslCertificate certificate();
    // "http://127.0.0.1:<port>" or "https://...", without a trailing slash.
    QString baseUrl() const;
    // The connections that are open now.
    int openConnections() const;

    // Scripted answers are used in order, each for one request. A request
    // that finds the script used up gets the standing answer, when the test
    // set one; otherwise it is unscripted: answered 500, kept in
    // unscripted(), and it fails the running test, saying what it was. A
    // request the test did not expect never takes the answer meant for the
    // next one.
    void enqueue(const Answer &answer);
    // The answer to every request beyond the script, for a client whose
    // number of requests is not the point (a poller, tiles of a map).
    void setStandingAnswer(const Answer &answer);
    QList<Logged> unscripted() const { return m_unscripted; }
    static Answer json(int status, const QByteArray &body);
    // Forward every request to host:port instead of answering from the script.
    void forwardTo(const QString &host, int port);
    // In forwarding mode: how long to hold the server's answer to a request
    // before it goes out (ms; 0 sends it at once).
    using ForwardDelay = std::function<int(const Logged &request)>;
    void setForwardDelay(const ForwardDelay &delay) { m_forwardDelay = delay; }

    // Answers chosen by the test from what arrived: when the responder
    // returns true, its answer goes out instead of the script's or the
    // forwarded one. Used, for instance, to answer as another server would.
    using Responder = std::function<bool(const Logged &request, Answer *answer)>;
    void setResponder(const Responder &responder) { m_responder = responder; }

    // Faults at one write, for forwarding mode: the stand-in then stands
    // between the program and a real server as a proxy that fails one
    // request the way a network or a server can. Writes are PUT, POST,
    // DELETE and COPY requests, except the POSTs that only read ("_all_docs",
    // "_bulk_get", "_find", "_changes", "_explain" and views).
    enum class Fault {
        None,
        Status500, // answered 500 by the stand-in; the server never sees it
        Status409, // answered 409 "conflict" by the stand-in
        CloseBefore, // the connection closed before the write was forwarded
        CloseAfter, // forwarded, then the connection closed without the answer
        CutBefore, // the start of an answer, then the connection closed; not forwarded
        CutAfter, // forwarded, then half of the server's answer and the connection closed
        AnswerLate, // forwarded, and the server's answer held back for lateMs
    };
    // The atWrite-th write from now on (counting from 1) meets fault; the
    // count of writes starts again at 0.
    void setWriteFault(Fault fault, int atWrite, int lateMs = 0);
    // Writes seen since the last setWriteFault().
    int writes() const { return m_writes; }
    static bool isWrite(const QByteArray &method, const QByteArray &path);
    // The reason the stand-in's 500 gives.
    static QByteArray refusalReason() { return QByteArrayLiteral("the stand-in refused the write"); }

    // In forwarding mode: the server's success to a write (200 or 201) goes
    // out as 202 Accepted, as a CouchDB cluster answers a write that fewer
    // of its copies hold than it promises (nodes down).
    void setOnlyAccepting(bool on) { m_onlyAccepting = on; }

    // Keep connections open after an answer (default: "Connection: close").
    void setKeepAlive(bool on) { m_keepAlive = on; }
    // The connections accepted so far.
    int connections() const { return m_connections; }

    QList<Logged> log() const { return m_log; }
    // The requests of one method ("PUT"), in the order they arrived.
    QList<Logged> log(const QByteArray &method) const;
    int count() const { return m_log.size(); }
    void clearLog() { m_log.clear(); }

private slots:
    void onConnection();

private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Logged &request);
    void writeAnswer(QTcpSocket *socket, const Answer &answer);
    // Sends request on to the real server; done gets the server's answer.
    void forward(QTcpSocket *socket, const Logged &request, int delayMs,
        const std::function<void(QTcpSocket *, const Answer &)> &done);
    bool applyFault(QTcpSocket *socket, const Logged &request);

    StandInServer *m_server;
    QList<Answer> m_script;
    QList<Answer> m_standing; // empty or the one standing answer
    QList<Logged> m_log;
    QList<Logged> m_unscripted;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QString m_forwardHost;
    int m_forwardPort = 0;
    QNetworkAccessManager *m_manager = nullptr;
    Responder m_responder;
    ForwardDelay m_forwardDelay;
    bool m_keepAlive = false;
    int m_connections = 0;
    Fault m_fault = Fault::None;
    int m_faultAt = 0;
    int m_lateMs = 0;
    int m_writes = 0;
    bool m_onlyAccepting = false;
};

#endif
