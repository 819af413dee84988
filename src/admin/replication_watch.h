#ifndef ORVI_ADMIN_REPLICATION_WATCH_H
#define ORVI_ADMIN_REPLICATION_WATCH_H

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QTimer;
class REQUEST;

// Runs the replications that the replication dialog asked for and tells
// when they have ended. A one-off replication ends when the server answers
// its POST, so the requests are sent one after the other, each waiting for
// the answer of the one before (however long it takes). After the last
// answer the server's active tasks are polled until no one-off replication
// is left; then the document cache goes back on and replicationFinished()
// is emitted once, and the watcher deletes itself.
//
// An answer that counts documents the target refused is told, with the
// likely cause. After the last replication, deletions it undid in the
// working database are told and their documents put back in the tree
// (UNDONE_DELETIONS).
//
// A replication whose POST failed (the server went away, or refused it) is
// told at once; at the end the user is told that the replication is
// incomplete and may run those again, which goes on from where they
// stopped.
//
// Polls are silent and never ask for credentials: a refused list counts as
// no task. While the server does not answer, polls are spaced from
// retryMin doubling up to retryMax, and the user is told once.
class REPLICATION_WATCH : public QObject
{
    Q_OBJECT
public:
    explicit REPLICATION_WATCH(QObject *parent);
    ~REPLICATION_WATCH() override;

    // The bodies of the POSTs to "_replicate", in order. partner is the
    // partner's URL, whose password never shows in a message. fallbacks,
    // when given, holds for each body the same replication in URL form,
    // posted instead when the server does not take the body's endpoint
    // objects (PARTNER_URL::refusedEndpointForm).
    void setReplications(const QList<QVariantMap> &bodies, const QUrl &partner,
        const QList<QVariantMap> &fallbacks = QList<QVariantMap>());

    // The mark of the job in UNFINISHED_JOBS, taken away once the end has
    // been told; a watch that never gets there leaves it for the next start.
    void setMark(const QString &key) { mark = key; }

    // Single-shot poll timer; its interval grows while replications run.
    QTimer *timer;
    int retryMin = 1000;
    int retryMax = 60000;

signals:
    void replicationFinished();

public slots:
    void start();

private slots:
    void slotTimer();
    void slotPosted(const QVariantMap &answer);

private:
    void postNext();
    void finish();

    QList<QVariantMap> pending;
    QList<QVariantMap> pendingFallbacks;
    QUrl partner;
    QString mark;
    REQUEST *poster = nullptr;
    QVariantMap posted;
    QVariantMap postedFallback;
    // The bodies posted whose replication did not finish.
    QList<QVariantMap> unfinished;
    // The working database's update sequence before the replications.
    QString since;
    int interval = 1;
    int retry = 0;
    bool failureShown = false;
    bool started = false;
    bool marking = false;
    bool done = false;
};

#endif
