#ifndef ORVI_STORE_BULK_WRITER_H
#define ORVI_STORE_BULK_WRITER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

class REQUEST;

// Writes many documents at once: new ids by one "_uuids" request, the
// documents by one "_bulk_docs" request. Used by every importer that brings
// documents in by the hundred.
//
// A request the server refuses as a whole because of one document (a member
// it cannot take, one too large) is retried document by document, so that
// one bad document loses only itself. A request that brings no answer for
// its documents (none at all, a server error, an answer cut off) may still
// have been carried out: the documents' ids are read back to learn which
// are stored. With ids from idFor() (setIdsFromContent()), a document whose
// id is taken already counts as there, not as written: one an earlier
// import wrote; otherwise a taken id is a refusal like any other.
class BULK_WRITER
{
    Q_DECLARE_TR_FUNCTIONS(BULK_WRITER)

public:
    explicit BULK_WRITER(REQUEST &request);

    // Up to count new ids (the server hands out at most 1000 a request);
    // fewer, or none, when the server gives fewer.
    QList<QByteArray> newIds(int count);

    // An id that the same key always gives: a document that an import
    // writes under it a second time is found there, not written twice.
    static QByteArray idFor(const QByteArray &key);
    // Whether the ids written come from idFor().
    void setIdsFromContent(bool on) { m_idsFromContent = on; }

    // Writes docs, whose "_id"s are ids, in one request. Gives for every
    // document whether the server holds it now (written, or there
    // already); reasonOf() tells why not.
    QList<bool> write(const QVariantList &docs, const QList<QByteArray> &ids);

    // Whether the last write() failed as a whole (no answer, a server
    // error) for documents that the server does not hold, rather than
    // refusing single documents.
    bool requestFailed() const { return m_requestFailed; }
    // Why the document at index k of the last write() was not taken.
    QString reasonOf(int k) const { return m_reasons.value(k); }
    // Whether the document at index k of the last write() was there
    // already, under its id, rather than written by it.
    bool wasThere(int k) const { return m_there.value(k); }

    // An import cut short leaves documents without their links, which the
    // database maintenance hangs under "root"; the import repeated then
    // links them under their target as well. For each of documents that a
    // link of ownLinks (the links the import wrote, or found there from its
    // earlier run) holds, the links from "root" to it that are not among
    // ownLinks are deleted, so that it hangs in one place. Returns how
    // many were deleted; what failed goes into errors().
    int takeOffRoot(const QList<QByteArray> &documents, const QSet<QByteArray> &ownLinks);

    // Writes of this writer (documents written, and links that
    // takeOffRoot() deleted) that the server only accepted (202) without
    // confirming that it holds them on as many copies as it promises. For
    // "_bulk_docs" that is every document of a request answered so, as the
    // server answers 202 for the whole request when any of them lacked its
    // copies.
    int onlyAccepted() const { return m_onlyAccepted; }
    // What went wrong with whole requests, one text each.
    QStringList errors() const { return m_errors; }
    // Requests sent so far.
    int requests() const { return m_requests; }

private:
    QList<bool> writeOnce(const QVariantList &docs, const QList<QByteArray> &ids);
    // After a request without answers for its documents: which of ids the
    // server holds; false when it could not be asked.
    bool readBack(const QList<QByteArray> &ids, QList<bool> *held);

    REQUEST &m_request;
    QStringList m_errors;
    QStringList m_reasons;
    QList<bool> m_there;
    bool m_requestFailed = false;
    bool m_idsFromContent = false;
    int m_requests = 0;
    int m_onlyAccepted = 0;
};

#endif
