#ifndef ORVI_DASHBOARD_DASHBOARD_READER_H
#define ORVI_DASHBOARD_DASHBOARD_READER_H

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <atomic>

class QVBoxLayout;
class REQUEST;

typedef QList<QPair<QString, QString>> QueryItems;

// Reads what a dashboard tab shows, in a thread of its own, and hands it
// back one line at a time through queued signals. The layout pointers only
// tell the receiver which column a line belongs to; the reader never
// touches them.
//
// The tab calls stop() before every new read: it abandons the request in
// hand and returns once the running read has ended. end() also quits and
// joins the thread; the object may then be deleted from the GUI thread.
//
// Each sigReload() asks for one read; a read that a later request has
// overtaken stops, and one asked for twice runs once. A read announces its
// request's number first (readStarted), so a receiver tells its lines from
// those of an earlier read still on their way.
class DASHBOARD_reader : public QThread
{
    Q_OBJECT
public:
    DASHBOARD_reader();
    ~DASHBOARD_reader() override;

    QVBoxLayout *layoutToday = nullptr;
    QVBoxLayout *layoutTomorrow = nullptr;
    QVBoxLayout *layoutWeek = nullptr;
    QVBoxLayout *layoutNotes = nullptr;

    bool taskWithoutEnd = true;
    bool showForeign = true;
    QByteArray owner;

    void stop();
    void end();

    // The number of the latest read asked for.
    int latestRequest() const { return latest.load(); }

signals:
    void createLine(QVBoxLayout *layout, const QString &icon, const QByteArray &id, const QDateTime &time,
        const QString &name, const QString &desc, const QString &color);
    void addLabel(QVBoxLayout *layout, const QString &text);
    void setVisibleScrollAreaNotes(bool visible);
    // A read begins; the lines that follow, up to readFinished(), are its.
    void readStarted(int request);
    // A read has ended (also a stopped one); every line of it was sent.
    void readFinished();
    void sigReload();
    void sigQuit();

private slots:
    void slotReload();
    void slotQuit();

private:
    enum Kind { Task, Event };

    void readDays(QVBoxLayout *layout, const QDate &start, int days);
    void readExpired();
    void readUndated();
    void readNotes();
    void readOwner();

    bool stopped() const { return stopFlag.load() || latest.load() != generation; }
    QVariantList viewRows(REQUEST &request, const QString &view, const QueryItems &query = QueryItems());
    bool passes(const QVariantMap &doc, Kind kind, bool statusRule) const;
    void sendLine(QVBoxLayout *layout, const QString &icon, const QVariantMap &doc, const QDateTime &time);

    std::atomic_bool stopFlag { false };
    std::atomic_int latest { 0 };
    QMutex mutex;
    // Reader thread only.
    REQUEST *current = nullptr;
    bool reading = false;
    bool readAgain = false;
    int lastRun = 0;
    int generation = 0;
    QSet<QByteArray> ownerTasks;
    QSet<QByteArray> ownerEvents;
    QVariantList repeatingRows;
    bool repeatingRead = false;
    QSet<QByteArray> shownIds;
    // Offsets of the days met in one read.
    QHash<qint64, int> offsets;
};

#endif
