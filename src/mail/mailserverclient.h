#ifndef ORVI_MAIL_MAILSERVERCLIENT_H
#define ORVI_MAIL_MAILSERVERCLIENT_H

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QLocalSocket;
class QTimer;
class MailServiceAction;

// The connection of this process to the message server: a local socket in
// the store's folder. Carries the requests of the actions and their reports,
// and the store's change notices both ways.
class MailServerClient : public QObject
{
    Q_OBJECT
public:
    static MailServerClient *instance();

    // The socket's path for a store folder.
    static QString socketPath(const QString &storeFolder);

    // Whether a message server serves this process now (tries to connect
    // when not connected).
    bool isConnected();
    // Asks the server to end.
    void shutdownServer();

    // How long a request waits for a server to appear (ms).
    int waitForServer = 10000;

    void send(MailServiceAction *action, QVariantMap request);
    void cancel(MailServiceAction *action);
    void forget(MailServiceAction *action);

signals:
    void connectedChanged(bool connected);
    // A request waits and no message server serves this process: told once
    // while the request waits, so that one may be started.
    void serverWanted();

private slots:
    void slotReadyRead();
    void slotDisconnected();
    void slotRetry();

private:
    explicit MailServerClient(QObject *parent);
    bool tryConnect();
    void write(const QVariantMap &map);
    void handle(const QVariantMap &map);
    void flushQueue();

    QLocalSocket *m_socket = nullptr;
    QTimer *m_retry = nullptr;
    QElapsedTimer m_waiting; // since the queue began to wait for the server
    bool m_serverWanted = false; // told since the queue began to wait
    QByteArray m_buffer;
    QHash<quint64, QPointer<MailServiceAction>> m_actions;
    QList<QVariantMap> m_queue;
    // The requests written to the server now connected and not yet done,
    // by their action: those that its end loses.
    QHash<quint64, int> m_sent;
};

#endif
