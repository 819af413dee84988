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
// With newIds every document gets a new id, link ends at "root" move to
// parentId and the other link ends follow the new ids of their documents.
// A new id follows from the dump, the target parent and the line's ordinal
// (a prefix from BULK_WRITER::idFor, then the ordinal, zero-padded), so the
// same dump imported under the same parent again finds what an earlier,
// perhaps interrupted, import wrote and writes only what is missing, and
// the ids of one import sort as its lines do. A link is written only once its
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
    // Documents (not links) and links the last import wrote, and those it
    // found there already from an earlier import.
    int writtenDocuments() const { return m_writtenDocuments; }
    int writtenLinks() const { return m_writtenLinks; }
    int foundThere() const { return m_there; }
    // Documents the last import wrote whose links into the tree could not
    // be written: they hang nowhere until the dump is imported again. One
    // label each (the name the progress shows, and the new id).
    QStringList outsideTree() const { return m_outside; }
    // Custom columns, reports and zones of the dump that the database held
    // already, under the same id or with the same defining fields (a
    // column's name and lists, a report's name and script, a zone's name),
    // and that the last import did not write a second time: a list would
    // show such a column twice. One label each; the dump's links to one of
    // them go to the one that is there.
    QStringList definitionsThere() const { return m_definitionsThere; }
    // Writes of the last import (documents, links, links taken off the
    // root) that the server only accepted (202), without confirming that
    // it holds them on as many copies as it promises.
    int onlyAccepted() const { return m_onlyAccepted; }
    // Requests the last import sent.
    int requests() const { return m_requests; }
    // What went wrong with whole batches of the last import, one text each.
    QStringList errors() const { return m_errors; }
    // Lines of the last import refused for what they hold (a design
    // document, a "_local" document, a login of "_users"), counted in
    // failed(): one text each, with the line's number and id.
    QStringList refused() const { return m_refused; }

    bool relink = true;
    bool newIds = true;
    // With ids kept: a document whose id the database holds already counts
    // as found there (an earlier import of the same dump, cut short, wrote
    // it), not as refused.
    bool takenIdsFound = false;

signals:
    void rowCount(int total);
    void rowId(const QString &label);
    void rowFinished(int done);
    void rowFinished(int done, int total);

private:
    struct Run;
    struct Entry;

    void readLine(Run &run, const QByteArray &line);
    // The id under which the database holds the document of entry already
    // (see definitionsThere()); empty when it does not, or for a document
    // of another kind.
    QByteArray definitionThere(Run &run, const Entry &entry);
    void readDefinitions(Run &run);
    void addLink(Run &run, Entry entry, bool final);
    void flush(Run &run);
    void writeBatch(Run &run);
    void finishLines(Run &run, int lines);

    QByteArray parentId;
    REQUEST *request = nullptr;
    bool m_ownsRequest = true;
    int m_failed = 0;
    int m_requests = 0;
    int m_writtenDocuments = 0;
    int m_writtenLinks = 0;
    int m_there = 0;
    int m_onlyAccepted = 0;
    QStringList m_errors;
    QStringList m_outside;
    QStringList m_refused;
    QStringList m_definitionsThere;
};

#endif
