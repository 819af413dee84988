#ifndef ORVI_STORE_DBIMPORT_WORKER_H
#define ORVI_STORE_DBIMPORT_WORKER_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>

class QIODevice;
class REQUEST;

// Reads a dump (one export form a line) and writes its documents.
//
// With newIds every document gets a fresh id, link ends follow the new ids
// and ends at "root" move to parentId; with relink, links written earlier in
// the same import are pointed at a document's new id once it is written.
class DBIMPORT_worker : public QObject
{
    Q_OBJECT

public:
    explicit DBIMPORT_worker(QObject *parent = nullptr);
    ~DBIMPORT_worker() override;

    // Replaces the request object; one handed in here stays the caller's.
    void setRequest(REQUEST *request);
    void setParentId(const QByteArray &id);
    void import(QIODevice *device);

    // Documents of the last import whose write the server refused.
    int failed() const { return m_failed; }
    // Requests the last import sent.
    int requests() const { return m_requests; }

    bool relink = true;
    bool newIds = true;

signals:
    void rowCount(int total);
    void rowId(const QString &label);
    void rowFinished(int done);
    void rowFinished(int done, int total);

private:
    bool write(const QVariantMap &doc);
    void relinkRows(const QByteArray &view, const QByteArray &oldId, const QByteArray &newId,
                    const QByteArray &doctype, bool fromMe);

    QByteArray parentId;
    REQUEST *request = nullptr;
    bool m_ownsRequest = true;
    QHash<QByteArray, QByteArray> m_ids;
    // Ids under which this import wrote link documents; only these are ever
    // re-pointed, so links that were in the database before stay as they are.
    QSet<QByteArray> m_writtenLinks;
    int m_failed = 0;
    int m_requests = 0;
};

#endif
