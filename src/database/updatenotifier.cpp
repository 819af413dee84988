/*
 * Collects document ids and announces them in batches. notify() and notifyAll() emit sigUpdateId,
 * slotUpdateId() stores the id and restarts the timer, and slotTimer() sends what has gathered.
 */
#include "database/updatenotifier.h"

#include <QTimer>

UPDATE_NOTIFIER::UPDATE_NOTIFIER(QObject *parent) : QObject(parent), timer(new QTimer(this))
{
    timer->setInterval(250);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &UPDATE_NOTIFIER::slotTimer);
    // Queued, so that pending and timer are touched only in the notifier's thread and need no
    // lock.
    connect(this, &UPDATE_NOTIFIER::sigUpdateId, this, &UPDATE_NOTIFIER::slotUpdateId, Qt::QueuedConnection);
}

void UPDATE_NOTIFIER::notify(UPDATE_NOTIFIER *notifier, const QByteArray &id)
{
    if (notifier)
        emit notifier->sigUpdateId(id);
}

void UPDATE_NOTIFIER::notifyAll(UPDATE_NOTIFIER *notifier, const QSet<QByteArray> &ids)
{
    if (!notifier)
        return;
    for (const QByteArray &id : ids)
        emit notifier->sigUpdateId(id);
}

void UPDATE_NOTIFIER::slotUpdateId(QByteArray id)
{
    pending.insert(id);
    // Starting a running timer begins its interval anew, so a steady stream of ids holds the batch
    // back.
    timer->start();
}

void UPDATE_NOTIFIER::slotTimer()
{
    // Take the batch first: ids that arrive while receivers run wait for the
    // next batch instead of being dropped.
    QList<QByteArray> ids = pending.values();
    pending.clear();
    while (!ids.isEmpty())
        emit updatedId(ids.takeFirst());
}
