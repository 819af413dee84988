/*
 * Sends documents in bulk over one borrowed REQUEST and reduces the server's answers to one bool
 * for each document. write() resets the per-document state and hands over to writeOnce(), which
 * matches results to documents, calls itself with single documents when the contents were refused,
 * or asks readBack() what is stored. Reasons and already-there flags describe the latest write(),
 * while error texts and counters keep growing over the writer's life. takeOffRoot() works apart
 * from this path: it reads links through a view and deletes surplus ones from the root.
 */
#include "store/bulk_writer.h"

#include "database/json.h"
#include "database/request.h"
#include "store/ioorvi_p.h"
#include "store/logging.h"

#include <QCryptographicHash>
#include <QHash>
#include <QVariantMap>

// The request is kept by reference, so it must outlive the writer.
BULK_WRITER::BULK_WRITER(REQUEST &request) : m_request(request) { }

// SHA-256 gives 64 hex digits, of which the first 32 (128 bits) are kept. Changing the hash or the
// cut would give the same key another id, and a repeated import would no longer find its earlier
// documents.
QByteArray BULK_WRITER::idFor(const QByteArray &key)
{
    // The length and alphabet of the server's own ids.
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
}

QList<QByteArray> BULK_WRITER::newIds(int count)
{
    if (count <= 0)
        return {};
    ++m_requests;
    return IoorviPrivate::UuidPool::fetch(m_request, count);
}

// The lists run in parallel: ids must hold an entry for each document, since writeOnce() reads
// ids.at(k) without checking the length.
QList<bool> BULK_WRITER::write(const QVariantList &docs, const QList<QByteArray> &ids)
{
    m_requestFailed = false;
    m_reasons.clear();
    m_there.clear();
    // Filled up front because writeOnce() assigns to these lists by index and does not append to
    // them.
    for (int k = 0; k < docs.size(); ++k) {
        m_reasons.append(QString());
        m_there.append(false);
    }
    return writeOnce(docs, ids);
}

// On success held gets one entry per id, in the order of ids. On failure it is left untouched, so
// the caller's empty list reads as nothing stored.
bool BULK_WRITER::readBack(const QList<QByteArray> &ids, QList<bool> *held)
{
    ++m_requests;
    QVariantList keys;
    for (const QByteArray &id : ids)
        keys.append(QString::fromUtf8(id));
    QVariantMap body;
    body.insert(QStringLiteral("keys"), keys);
    const QVariantMap answer = m_request.post(QByteArrayLiteral("_all_docs"), body);
    QVariantList rows;
    if (!IoorviPrivate::rowsOf(answer, &rows))
        return false;
    QHash<QByteArray, bool> stored;
    for (const QVariant &item : qAsConst(rows)) {
        const QVariantMap row = item.toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        // A deleted document still answers with a revision, so "rev" alone does not prove that it
        // is there.
        const bool there = !row.contains(QStringLiteral("error")) && value.contains(QStringLiteral("rev"))
            && !value.value(QStringLiteral("deleted")).toBool();
        stored.insert(row.value(QStringLiteral("key")).toString().toUtf8(), there);
    }
    held->clear();
    for (const QByteArray &id : ids)
        held->append(stored.value(id));
    return true;
}

// m_reasons and m_there hold one entry for each of docs.
QList<bool> BULK_WRITER::writeOnce(const QVariantList &docs, const QList<QByteArray> &ids)
{
    QList<bool> written;
    if (docs.isEmpty())
        return written;
    ++m_requests;
    QVariantMap body;
    body.insert(QStringLiteral("docs"), docs);
    const QVariantMap answer = m_request.post(QByteArrayLiteral("_bulk_docs"), body);
    bool ok = false;
    // Answers for single documents come as a JSON array, which the returned map cannot carry, so
    // the raw body is parsed. Anything but a list means there are no results to match.
    const QVariant results = Json::parse(m_request.body, &ok);
    if (ok && results.userType() == QMetaType::QVariantList) {
        // The server answers in the order of the request; the id tells when
        // it did not.
        const QVariantList list = results.toList();
        QHash<QByteArray, QVariantMap> byId;
        for (const QVariant &item : list) {
            const QVariantMap result = item.toMap();
            byId.insert(result.value(QStringLiteral("id")).toString().toUtf8(), result);
        }
        for (int k = 0; k < docs.size(); ++k) {
            // Past the end of a short answer value(k) gives an empty map, which leads to the
            // lookup by id. With ids a, b and results b, a, position 0 holds b, so a's result
            // comes from byId.
            QVariantMap result = list.value(k).toMap();
            if (result.value(QStringLiteral("id")).toString().toUtf8() != ids.at(k))
                result = byId.value(ids.at(k));
            const QString error = result.value(QStringLiteral("error")).toString();
            const bool taken = error.isEmpty()
                && (result.value(QStringLiteral("ok")).toBool() || result.contains(QStringLiteral("rev")));
            // With ids from the documents' contents, a taken id is the
            // same document there from before.
            const bool there = m_idsFromContent && error == QLatin1String("conflict");
            written.append(taken || there);
            if (taken && m_request.onlyAccepted())
                ++m_onlyAccepted;
            m_there[k] = there;
            if (!taken && !there) {
                QString why = error;
                if (result.contains(QStringLiteral("reason")))
                    why += QStringLiteral(": ") + result.value(QStringLiteral("reason")).toString();
                m_reasons[k] = why.isEmpty() ? tr("no answer for it") : why;
            }
        }
        // Refusals of single documents end here, with m_requestFailed still false.
        return written;
    }

    const int status = m_request.status();
    const QString error = answer.value(QStringLiteral("error")).toString();
    const bool oneDocument = status == 400 || status == 413 || error == QLatin1String("doc_validation")
        || error == QLatin1String("bad_request") || error == QLatin1String("too_large")
        || error == QLatin1String("document_too_large");
    // Taken before readBack() sends its own request, after which lastError() is read for that one.
    QString why = m_request.lastError();
    if (why.isEmpty())
        why = tr("no answer from the server");
    // The size check ends the recursion: a single refused document falls through to the code
    // below. Three documents refused together cost one request plus at least three more.
    if (oneDocument && docs.size() > 1) {
        // Retried one by one; each retry fills its own reason.
        QStringList keptReasons;
        // The inner call works on index 0 of both members, so the outer lists are set aside and
        // filled at k. m_requestFailed is not set aside: one retry failing as a whole marks the
        // entire write().
        keptReasons.swap(m_reasons);
        QList<bool> keptThere;
        keptThere.swap(m_there);
        QList<bool> each;
        for (int k = 0; k < docs.size(); ++k) {
            m_reasons = QStringList { QString() };
            m_there = QList<bool> { false };
            each.append(writeOnce({ docs.at(k) }, { ids.at(k) }).value(0));
            keptReasons[k] = m_reasons.value(0);
            keptThere[k] = m_there.value(0);
        }
        m_reasons = keptReasons;
        m_there = keptThere;
        return each;
    }

    // Without answers for the documents, the server may have written any of
    // them: its ids tell.
    QList<bool> held;
    if (!oneDocument && !readBack(ids, &held)) {
        const QString unknown = m_request.lastError();
        if (!unknown.isEmpty())
            why += tr(" (which documents were written could not be read: %1)").arg(unknown);
    }
    int missing = 0;
    // If nothing was read back, held is empty and each document counts as missing, with the
    // request's error as its reason.
    for (int k = 0; k < docs.size(); ++k) {
        const bool there = held.value(k);
        written.append(there);
        if (!there) {
            ++missing;
            m_reasons[k] = why;
        }
    }
    // If five documents got no answer and three are found stored, the error reports two; if all
    // five are found, the write does not count as failed.
    if (missing > 0 && !oneDocument) {
        m_requestFailed = true;
        m_errors.append(tr("%1 documents were not written: %2").arg(missing).arg(why));
        qCWarning(lcStore) << "bulk write failed" << missing << why;
    }
    return written;
}

int BULK_WRITER::takeOffRoot(const QList<QByteArray> &documents, const QSet<QByteArray> &ownLinks)
{
    // A read of the view and a write of the deletions per share of the ids.
    constexpr int share = 500;
    int removed = 0;
    // Shares stand alone: 1200 ids go as 500, 500 and 200, with at most two requests each, and a
    // share that cannot be read does not stop the later ones.
    for (int from = 0; from < documents.size(); from += share) {
        QVariantList keys;
        for (const QByteArray &id : documents.mid(from, share))
            keys.append(QString::fromUtf8(id));
        ++m_requests;
        QVariantList rows;
        if (!IoorviPrivate::rowsOf(
                m_request.post(IoorviPrivate::linksToMe, { { QStringLiteral("keys"), keys } }), &rows)) {
            m_errors.append(tr("The links from the root to %n documents that the import links under its "
                               "project could not be read: %1",
                nullptr, keys.size())
                                .arg(m_request.lastError()));
            continue;
        }
        // The whole share is sorted first, as a root link's row may come before the row showing
        // the document's other parent.
        QSet<QByteArray> held;
        QHash<QByteArray, QList<QVariantMap>> fromRoot;
        for (const QVariant &item : qAsConst(rows)) {
            const QVariantMap row = item.toMap();
            const QByteArray id = row.value(QStringLiteral("key")).toString().toUtf8();
            const QVariantMap value = row.value(QStringLiteral("value")).toMap();
            const QByteArray link = value.value(QStringLiteral("linkid")).toString().toUtf8();
            // Tested before the root, so that a link the import itself made from the root is kept.
            if (ownLinks.contains(link))
                held.insert(id);
            else if (value.value(QStringLiteral("docid")).toString().toUtf8() == IoorviPrivate::rootId)
                fromRoot[id].append({ { QStringLiteral("_id"), QString::fromUtf8(link) },
                    { QStringLiteral("_rev"), value.value(QStringLiteral("linkrev")) },
                    { QStringLiteral("_deleted"), true } });
        }
        // A document with a root link and an import link loses the root link; one with only the
        // root link keeps it, or it would hang nowhere.
        QVariantList deletions;
        for (auto it = fromRoot.constBegin(); it != fromRoot.constEnd(); ++it) {
            // Only a document that keeps a parent of the import's own.
            if (!held.contains(it.key()))
                continue;
            for (const QVariantMap &deletion : it.value())
                deletions.append(deletion);
        }
        if (deletions.isEmpty())
            continue;
        ++m_requests;
        // Each deletion carries the revision read from the view, so a link changed since then is
        // refused as a conflict.
        m_request.post(QByteArrayLiteral("_bulk_docs"), { { QStringLiteral("docs"), deletions } });
        bool ok = false;
        const QVariantList results = Json::parse(m_request.body, &ok).toList();
        int failed = ok ? 0 : deletions.size();
        for (const QVariant &item : results) {
            const QVariantMap result = item.toMap();
            if (result.value(QStringLiteral("ok")).toBool()) {
                ++removed;
                if (m_request.onlyAccepted())
                    ++m_onlyAccepted;
            } else {
                ++failed;
            }
        }
        if (failed > 0)
            m_errors.append(tr("%n links from the root to documents that the import links under its project "
                               "could not be deleted: %1",
                nullptr, failed)
                                .arg(ok ? tr("refused by the server") : m_request.lastError()));
    }
    return removed;
}
