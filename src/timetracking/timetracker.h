#ifndef ORVI_TIMETRACKING_TIMETRACKER_H
#define ORVI_TIMETRACKING_TIMETRACKER_H

#include "lists/documentlist_model.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

class QTimer;

// The one model of the time tracker: a row per trackable timesheet the
// current user may see, each with a clock. Stopping a clock appends the
// interval {"from", "to"} to the timesheet's "timetrack" and saves it.
//
// No tracked time is lost: an interval whose store fails stays pending (in
// memory and in the settings) and is stored again at the next stop, start
// or reload; a reload keeps the running clocks as they are. Every request
// waits in a nested event loop, so any of these may run while another
// waits; rows are therefore always found again by id after a wait.
class TIMETRACKER : public DOCUMENTLIST_MODEL
{
    Q_OBJECT
public:
    enum Column {
        ColumnName = 0,
        ColumnDescription = 1,
        ColumnBegin = 2,
        ColumnActive = 3,
        ColumnDuration = 4,
        ColumnSum = 5,
        ColumnProject = 6,
        ColumnPerson = 7,
        ColumnColor = 8,
    };

    explicit TIMETRACKER(QObject *parent = nullptr);
    ~TIMETRACKER() override;
    // The process-wide tracker that the start-up makes; null until then and
    // in programs that make none. It forgets itself when deleted.
    static TIMETRACKER *instance();
    static void setInstance(TIMETRACKER *tracker);

    void stop(int row);
    void addId(const QByteArray &id);
    void removeId(const QModelIndex &index);
    QByteArray id(const QModelIndex &index) const;
    // The row showing the timesheet id; -1 when none does.
    int rowOf(const QByteArray &id) const;
    bool isRunning(int row) const;
    // Stops every clock and remembers which ran ("general/timetracker").
    void saveRunning();
    static double trackedHours(const QVariantMap &timesheet);
    // Intervals not stored yet: maps {"id", "from", "to"}.
    QVariantList pendingIntervals() const { return m_pending; }

    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

signals:
    void sigReloaded();

public slots:
    void slotStartStop(const QModelIndex &index);
    void reload();

private slots:
    void slotTimer();

private:
    static TIMETRACKER *s_instance;

    void reloadOnce();
    void setDurationHeadings();
    void start(int row, const QDateTime &begin);
    QList<QStandardItem *> makeRow(const QVariantMap &prepared) const;
    QVariantMap readNames(const QByteArray &view, const QVariantList &rows, int kind);
    // Stores what is pending; returns whether everything was stored.
    void storePending();
    bool storeInterval(const QVariantMap &interval, bool *gone, QString *reason);
    void writePending();
    void writeTrackable(const QByteArray &id, bool trackable);

    QTimer *m_timer = nullptr;
    QVariantList m_pending;
    QVariantMap m_restart;
    bool m_reloading = false;
    bool m_reloadAgain = false;
    bool m_storing = false;
};

#endif
