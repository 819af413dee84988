#ifndef ORVI_STORE_BULK_WRITER_H
#define ORVI_STORE_BULK_WRITER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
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
// one bad document loses only itself.
class BULK_WRITER
{
    Q_DECLARE_TR_FUNCTIONS(BULK_WRITER)

public:
    explicit BULK_WRITER(REQUEST &request);

    // Up to count new ids (the server hands out at most 1000 a request);
    // fewer, or none, when the server gives fewer.
    QList<QByteArray> newIds(int count);

    // Writes docs, whose "_id"s are ids, in one request. Gives for every
    // document whether the server took it; reasonOf() tells why not.
    QList<bool> write(const QVariantList &docs, const QList<QByteArray> &ids);

    // Whether the last write() failed as a whole (no answer, a server
    // error) rather than refusing single documents.
    bool requestFailed() const { return m_requestFailed; }
    // Why the document at index k of the last write() was not taken.
    QString reasonOf(int k) const { return m_reasons.value(k); }

    // What went wrong with whole requests, one text each.
    QStringList errors() const { return m_errors; }
    // Requests sent so far.
    int requests() const { return m_requests; }

private:
    QList<bool> writeOnce(const QVariantList &docs, const QList<QByteArray> &ids);

    REQUEST &m_request;
    QStringList m_errors;
    QStringList m_reasons;
    bool m_requestFailed = false;
    int m_requests = 0;
};

#endif
