#ifndef ORVI_DASHBOARD_REMINDER_H
#define ORVI_DASHBOARD_REMINDER_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

class QTimer;
class REQUEST;

// The event alarm: about once a minute it asks for events whose alarm is
// due (their date-time, today's midnight, or a repetition that falls on
// now) and hands each occurrence to the reminder dialog once. The next
// check starts checkDelay after the last answer of the previous one; a
// check that gets no answer gives up after "general/db-timeout".
class REMINDER : public QObject
{
    Q_OBJECT
public:
    explicit REMINDER(QObject *parent = nullptr);
    ~REMINDER() override;

    // The process-wide reminder that the start-up makes; null before.
    static REMINDER *instance();

    // Delays of the first check after construction and of the next check
    // after an answer (ms).
    static int firstDelay;
    static int checkDelay;

    QTimer *timer = nullptr;
    bool showForeign = true;
    QByteArray owner;

public slots:
    void reload();

signals:
    // Every answer of a check has been handled (or the check gave up).
    void checkFinished();

private slots:
    void slotTimer();
    void slotDataReceived(const QVariantMap &reply);
    void slotRepeatingDataReceived(const QVariantMap &reply);

private:
    struct Check
    {
        QList<QPointer<REQUEST>> requests;
        int outstanding = 0;
        bool answered = false;
    };

    void send(int check, const QByteArray &view, const QList<QPair<QString, QString>> &query, bool repeating);
    void answered(int check);
    void giveUp(int check);
    // Hands an occurrence of an event over once; false when it was not
    // handed over.
    bool remindOnce(const QVariantMap &event, const QDateTime &occurrence);
    void prune();

    // Occurrences handed over ("<id>@<date-time>") with their moment.
    QHash<QString, QDateTime> reminded;
    QSet<QByteArray> ownerEvents;
    QHash<int, Check> checks;
    int lastCheck = 0;
};

#endif
