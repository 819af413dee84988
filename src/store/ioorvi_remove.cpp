#include "store/ioorvi.h"

#include "database/request.h"
#include "store/ioorvi_p.h"

using namespace IoorviPrivate;

namespace {

// Deletes the links of a document that is already gone. Parent links go;
// child links go too and each child is either hung from the document's
// first project parent (or "root") or, when recursive and the child has no
// parent left, added to orphans for removal.
void unlink(REQUEST &request, const QByteArray &id, bool recursive, QList<QByteArray> *orphans)
{
    QByteArray projectParent;
    QVariantList rows;
    rowsOf(request.get(linksToMe, keyQuery(id)), &rows);
    for (const QVariant &row : qAsConst(rows)) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        request.remove(value.value(QStringLiteral("linkid")).toByteArray(),
                       value.value(QStringLiteral("linkrev")).toByteArray());
        const QByteArray parent = value.value(QStringLiteral("docid")).toByteArray();
        // A link from the document to itself would make it the parent of
        // its own children after it is gone.
        if (projectParent.isEmpty() && parent != id
            && value.value(QStringLiteral("doctype")).toString() == QLatin1String("project"))
            projectParent = parent;
    }

    rowsOf(request.get(linksFromMe, keyQuery(id)), &rows);
    UuidPool ids;
    if (!recursive)
        ids.expect(rows.size());
    for (const QVariant &row : qAsConst(rows)) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        const QByteArray child = value.value(QStringLiteral("docid")).toByteArray();
        if (child == id)
            continue; // the self link went with the parent links
        request.remove(value.value(QStringLiteral("linkid")).toByteArray(),
                       value.value(QStringLiteral("linkrev")).toByteArray());
        if (!recursive) {
            writeLink(request, ids, projectParent.isEmpty() ? rootId : projectParent, QByteArrayLiteral("project"),
                      child, value.value(QStringLiteral("doctype")).toByteArray());
            continue;
        }
        QVariantList parents;
        // Without an answer the child counts as still held by something.
        if (rowsOf(request.get(linksToMe, keyQuery(child, true)), &parents) && parents.isEmpty()
            && !orphans->contains(child))
            orphans->append(child);
    }
}

} // namespace

QVariantMap IOORVI::remove(const QByteArray &id, const QByteArray &rev, bool recursive)
{
    if (id.isEmpty()) {
        QVariantMap failure;
        failure.insert(QStringLiteral("error"), QStringLiteral("bad_request"));
        failure.insert(QStringLiteral("reason"), tr("The document id is empty"));
        return failure;
    }
    REQUEST request;
    const QVariantMap doc = request.get(id);
    if (!doc.contains(QStringLiteral("doctype"))) {
        // Nothing was deleted: without an answer, or for a document that is
        // none of ours, that is a failure too, never the empty success map.
        if (doc.contains(QStringLiteral("error")))
            return doc;
        QVariantMap failure;
        failure.insert(QStringLiteral("error"), doc.isEmpty() ? QStringLiteral("no_answer") : QStringLiteral("no_doctype"));
        failure.insert(QStringLiteral("reason"), doc.isEmpty() ? tr("The database server did not answer")
                                                               : tr("The document has no document type"));
        return failure;
    }

    // A refused DELETE (a stale revision, no right) leaves the document; its
    // links must stay with it.
    const QVariantMap answer = request.remove(id, rev);
    if (!accepted(answer))
        return answer;

    // Children left without a parent are removed from a work list, depth
    // first, so a deep tree costs no stack. A document enters the list only
    // after the last link to it is gone, so each is removed once, cycles
    // included.
    QList<QByteArray> work;
    QList<QByteArray> orphans;
    unlink(request, id, recursive, &orphans);
    for (int i = orphans.size() - 1; i >= 0; --i)
        work.append(orphans.at(i));

    while (!work.isEmpty()) {
        const QByteArray child = work.takeLast();
        const QVariantMap childDoc = request.get(child);
        if (!childDoc.contains(QStringLiteral("doctype")))
            continue;
        const QByteArray childRev = childDoc.value(QStringLiteral("_rev")).toByteArray();
        if (!accepted(request.remove(child, childRev))) {
            // The child stays but its last parent link is gone: hang it
            // from the root rather than lose it from the tree.
            ensureRootLink(child, childDoc.value(QStringLiteral("doctype")).toByteArray());
            continue;
        }
        orphans.clear();
        unlink(request, child, true, &orphans);
        for (int i = orphans.size() - 1; i >= 0; --i)
            work.append(orphans.at(i));
    }
    return QVariantMap();
}
