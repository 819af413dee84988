#ifndef ORVI_STORE_DBIMPORT_WORKER_H
#define ORVI_STORE_DBIMPORT_WORKER_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>

class QIODevice;
class REQUEST;

// Reads a dump (one export form a line) and writes its documents, in
// batches through "_bulk_docs".
//
// With newIds every document gets a fresh id (one "_uuids" request per
// batch), link ends at "root" move to parentId and the other link ends
// follow the new ids of their documents. A link is written only once its
// ends are settled: after the batch holding an end was answered, or, with
// relink, at the end of the dump for ends that come later in the file. With
// new ids a link is written only when both of its ends are "root" or
// documents of the dump that the server took; any other counts as failed.
// With ids kept nothing is rewritten. The background consistency check
// pauses while an import writes.
class DBIMPORT_worker : public QObject
{
    Q_OBJECT

public:
    // A batch holds at most this many documents or this much dump text.
    static constexpr int batchLines = 500;
    static constexpr int batchBytes = 4 * 1024 * 1024;

    explicit DBIMPORT_worker(QObject *parent = nullptr);
    ~DBIMPORT_worker() override;

    // Replaces the request object; one handed in here stays the caller's.
    void setRequest(REQUEST *request);
    void setParentId(const QByteArray &id);
    void import(QIODevice *device);

    // Lines of the last import that were not written: refused by the
    // server, in a batch that failed, or not a document at all.
    int failed() const { return m_failed; }
    // Requests the last import sent.
    int requests() const { return m_requests; }
    // What went wrong with whole batches of the last import, one text each.
    QStringList errors() const { return m_errors; }

    bool relink = true;
    bool newIds = true;

signals:
    void rowCount(int total);
    void rowId(const QString &label);
    void rowFinished(int done);
    void rowFinished(int done, int total);

private:
    struct Run;
    struct Entry;

    void readLine(Run &run, const QByteArray &line);
    void addLink(Run &run, Entry entry, bool final);
    void flush(Run &run);
    void writeBatch(Run &run);
    void finishLines(Run &run, int lines);
    // Writes docs (under ids) with one "_bulk_docs" request; which of them
    // the server took.
    QList<bool> bulkWrite(const QVariantList &docs, const QList<QByteArray> &ids);

    QByteArray parentId;
    REQUEST *request = nullptr;
    bool m_ownsRequest = true;
    int m_failed = 0;
    int m_requests = 0;
    QStringList m_errors;
};

#endif
