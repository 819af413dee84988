#ifndef ORVI_MAIL_MAILWORKER_H
#define ORVI_MAIL_MAILWORKER_H

#include "mail/mailids.h"

#include <QObject>
#include <QVariantMap>

#include <atomic>

// The message server's worker of one account: lives in a thread of its own
// and carries out that account's requests one after the other on VMime,
// which blocks. Every VMime exception is caught here; a request ends with
// finished(ok).
class MailWorker : public QObject
{
    Q_OBJECT
public:
    explicit MailWorker(const MailAccountId &account);
    ~MailWorker() override;

    // Cancels the request running now (checked by VMime's time-out handler
    // and between steps).
    void cancel(quint64 client, quint64 action);

public slots:
    void run(quint64 client, quint64 action, const QVariantMap &request);

signals:
    void status(quint64 client, quint64 action, const QVariantMap &status);
    void progress(quint64 client, quint64 action, uint value, uint total);
    void finished(quint64 client, quint64 action, bool ok);

private:
    class Private;
    Private *d;
    MailAccountId m_account;
    std::atomic<quint64> m_runningClient { 0 };
    std::atomic<quint64> m_runningAction { 0 };
    std::atomic<bool> m_cancelled { false };
};

#endif
