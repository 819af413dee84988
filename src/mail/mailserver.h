#ifndef ORVI_MAIL_MAILSERVER_H
#define ORVI_MAIL_MAILSERVER_H

#include "mail/mailids.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QVariantMap>

class QLocalServer;
class QLocalSocket;
class QThread;
class MailWorker;

// The message server (the program "orvi-messageserver"): listens on the
// store folder's socket, hands each request to the worker thread of its
// account, reports back, and relays the store's change notices between the
// connected processes. Ends on a shutdown request, and once its last client
// has gone and no request is left to run.
class MailServer : public QObject
{
    Q_OBJECT
public:
    explicit MailServer(QObject *parent = nullptr);
    ~MailServer() override;

    // Starts listening; false when another server already serves the store
    // or the socket cannot be made.
    bool listen();

signals:
    // Asked for by a client, or nobody is left to serve.
    void shutdownRequested();

private slots:
    void slotNewConnection();
    void slotWorkerStatus(quint64 client, quint64 action, const QVariantMap &status);
    void slotWorkerProgress(quint64 client, quint64 action, uint value, uint total);
    void slotWorkerFinished(quint64 client, quint64 action, bool ok);
    void slotCheckIntervals();

private:
    void handle(QLocalSocket *socket, const QVariantMap &map);
    void send(quint64 client, const QVariantMap &map);
    void broadcast(const QVariantMap &map, quint64 except);
    MailWorker *worker(const MailAccountId &account);
    void run(const MailAccountId &account, quint64 client, quint64 action, const QVariantMap &request);
    void endWhenUnused();

    QLocalServer *m_server = nullptr;
    QHash<quint64, QLocalSocket *> m_clients;
    QHash<quint64, QByteArray> m_buffers;
    quint64 m_nextClient = 0;
    // Requests handed to the workers and not yet finished.
    int m_running = 0;
    QHash<quint64, MailWorker *> m_workers;
    QHash<quint64, QThread *> m_threads;
    // Since when each account was last synchronised on its own.
    QHash<quint64, QElapsedTimer> m_lastCheck;
    QString m_caCertificates;
};

// The message server's main().
int mailServerMain(int argc, char **argv);

#endif
