#ifndef ORVI_IMPORT_IMPORT_DATA_PLUGIN_H
#define ORVI_IMPORT_IMPORT_DATA_PLUGIN_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

class QTextStream;

// The thread of one import of persons under a project. The importer object
// lives in its own thread: its import() runs there once, shortly after
// construction, and ends the thread; finished() then marks the end, after
// which report() tells what happened. The object is deleted by whoever
// started it, once finished() has come.
//
// Persons are written in batches: one "_bulk_docs" for the persons, one
// for the links of the persons the server holds. A person's id follows from
// the project and the record as read (BULK_WRITER::idFor), so importing the
// same file under the same project again finds the persons an earlier,
// perhaps interrupted, import wrote, writes only what is missing, and makes
// no second copy. A batch request that fails stops the import; what was
// written stays, and the report says which persons are not linked.
class IMPORT_DATA_plugin : public QThread
{
    Q_OBJECT

public:
    // Records a batch holds.
    static constexpr int batchRecords = 500;

    ~IMPORT_DATA_plugin() override;

    struct Failure
    {
        QString where; // "line 3", "card 2 (line 7)"
        QString reason;
    };

    // Read once finished() has come.
    int written() const { return m_written; }
    // Persons found there from an earlier import, not written again.
    int foundThere() const { return m_there; }
    // Writes (persons and their links) that the server only accepted (202),
    // without confirming that it holds them on as many copies as it
    // promises.
    int onlyAccepted() const { return m_onlyAccepted; }
    QList<Failure> failures() const { return m_failures; }
    QList<Failure> unlinked() const { return m_unlinked; }
    // Records whose data went into the description because the person has
    // no field for it (a second address, a birthday without a year).
    QList<Failure> keptInDescription() const { return m_kept; }
    QString stoppedBecause() const { return m_stopped; }
    // Whether anything was missed: refused, unreadable or left out. Writes
    // the server only accepted are not missed, and are told apart.
    bool isClean() const { return m_failures.isEmpty() && m_unlinked.isEmpty() && m_stopped.isEmpty(); }
    // The text that tells the user how many persons were imported, what
    // was not imported and what went into descriptions.
    QString report() const;

    // Starts the thread and schedules import() in it; called by whoever made
    // the importer once it has connected to its signals, so that neither
    // the progress nor the end of a short import is missed.
    void startImport();

signals:
    // Progress so far and its maximum, in the importer's own unit (cards,
    // lines).
    void sigProgress(int progress, int max);

protected:
    IMPORT_DATA_plugin(QTextStream *stream, const QByteArray &projectId);

    // The whole import, in the importer's thread; the base then writes what
    // is left and ends the thread.
    virtual void importRecords() = 0;

    // Queues a person read at where; written with the next batch.
    void addPerson(const QVariantMap &person, const QString &where);
    // A record that gives no person, or a part of it that was left out.
    void fail(const QString &where, const QString &reason);
    // What of the record at where the person's description holds instead of
    // fields of its own.
    void keepInDescription(const QString &where, const QString &what);
    // Whether the import has stopped (a failed batch, or the thread was
    // asked to end): readers stop reading then.
    bool stopped() const { return !m_stopped.isEmpty() || isInterruptionRequested(); }

    QTextStream *stream;
    QString projectId;

private slots:
    void import();

private:
    struct Pending
    {
        QVariantMap person;
        QString where;
        QByteArray id;
    };
    void writeBatch();
    void stop(const QString &reason, int from);

    QVariantList m_zones;
    QList<Pending> m_pending;
    QList<Failure> m_failures;
    QList<Failure> m_unlinked;
    QList<Failure> m_kept;
    QString m_stopped;
    QHash<QByteArray, int> m_seen; // records read so far, by their id key
    int m_written = 0;
    int m_there = 0;
    int m_onlyAccepted = 0;
};

#endif
