#ifndef ORVI_PROJECTTREE_PROJECTTREE_MODEL_READER_H
#define ORVI_PROJECTTREE_PROJECTTREE_MODEL_READER_H

#include "database/request.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QVariant>
#include <QVector>

class PROJECTTREE_model;

// One step of the way from the top of the tree down to a row: the row's
// document id and the row number it had when the way was taken. The number
// is only a hint; the id decides.
struct PROJECTTREE_rowref
{
    QByteArray id;
    int row = -1;
};
typedef QVector<PROJECTTREE_rowref> PROJECTTREE_rowpath;
typedef QVector<PROJECTTREE_rowpath> PROJECTTREE_rowpaths;
Q_DECLARE_METATYPE(PROJECTTREE_rowpath)
Q_DECLARE_METATYPE(PROJECTTREE_rowpaths)

// Reads the documents of the tree's rows in a thread of its own and sends
// them back to the model, one result per row in row order.
//
// A pass is asked for by sigReload with the job number and the ways to the
// parent rows (an empty way: the top level). The pass reads the levels' ids under
// the model's lock, then the documents by keys queries of up to 100 ids,
// zone-tests each one, probes whether a container has children ("haschild")
// and emits sigData with the way to the row, which ends with the row's id.
// A level without rows re-reads the parent's own document. Every level the
// model fills asks for a pass of its own (a reload makes all rows anew), so a
// pass never descends into levels below it: that would read them twice.
//
// A read that gets no answer (or a server error instead of rows) is sent
// again; when it still fails, the user is told and the rows it was for keep
// what they show: only the server's own word removes a row.
//
// The reader only reads the model, and only under the model's lock; it
// never touches it once detach() has returned.
class PROJECTTREE_model_reader : public QThread
{
    Q_OBJECT
public:
    explicit PROJECTTREE_model_reader(QObject *parent = nullptr);
    ~PROJECTTREE_model_reader() override;

    // Set by the model right after construction.
    void setModel(PROJECTTREE_model *model);

    // GUI thread: ends the running pass (waiting at most 500 ms for it);
    // nothing the reader emits meanwhile gets out.
    void interrupt();

    // GUI thread, at the model's end: the model is forgotten, the request
    // in flight is ended and the thread's loop quits; returns once the
    // thread has finished.
    void shutdown();

    // The most ids one keys query of a pass asks for.
    static int batchSize;

signals:
    void sigReload(int jobid, PROJECTTREE_rowpaths parents);
    void sigData(int jobid, PROJECTTREE_rowpath row, QVariant document);
    void sigQuit();
    // The end of the pass that one sigReload asked for (after its results).
    void sigPassEnded(int jobid);
    // Ends the request that the pass waits for (delivered in the reader's
    // thread, inside the request's own wait).
    void sigAbortRequest();

protected:
    void run() override;

private slots:
    void slotReload(int jobid, PROJECTTREE_rowpaths parents);
    void slotQuit();

private:
    struct Level
    {
        bool found = false;
        QList<PROJECTTREE_rowref> rows;
    };
    // Under the model's lock: the rows under the parent; false when the job
    // is over or the parent is gone.
    bool readLevel(int jobid, const PROJECTTREE_rowpath &parent, Level *level);
    void pass(int jobid, const PROJECTTREE_rowpaths &parents);
    void readSingle(int jobid, const PROJECTTREE_rowpath &parent);
    bool goingOn(int jobid) const;
    // A read that failed after its attempts: the user is told, the rows
    // stay.
    void tellReadFailed(const QString &error);
    // A read of rows, sent again while it fails and the job goes on.
    QVariantMap readRows(int jobid, REQUEST &request, const QByteArray &path, const QueryItems &query);

    // The doctypes that hold children, as the registry said at the
    // construction (the thread does not ask it).
    QSet<QByteArray> m_holders;
    PROJECTTREE_model *m_model = nullptr;
    QMutex m_modelAccess; // guards m_model against shutdown()
    QMutex m_passLock { QMutex::Recursive }; // held for each pass
    QAtomicInt m_stopFlag { 1 }; // raised until the first interrupt
    QAtomicInt m_quitting { 0 };
    bool m_failureTold = false; // in the current pass
};

#endif
