#ifndef ORVI_DATABASE_UPDATENOTIFIER_H
#define ORVI_DATABASE_UPDATENOTIFIER_H

#include <QByteArray>
#include <QObject>
#include <QSet>

class QTimer;

// Gathers the ids of written and deleted documents and announces each once
// through updatedId(), 250 ms after the last id arrived. notify() and
// notifyAll() may be called from any thread; gathering happens in the
// notifier's (GUI) thread.
class UPDATE_NOTIFIER : public QObject
{
    Q_OBJECT
public:
    explicit UPDATE_NOTIFIER(QObject *parent = nullptr);

    static void notify(UPDATE_NOTIFIER *notifier, const QByteArray &id);
    static void notifyAll(UPDATE_NOTIFIER *notifier, const QSet<QByteArray> &ids);

signals:
    void sigUpdateId(QByteArray id);
    void updatedId(QByteArray id);

private slots:
    void slotUpdateId(QByteArray id);
    void slotTimer();

private:
    QSet<QByteArray> pending;
    QTimer *timer;
};

#endif
