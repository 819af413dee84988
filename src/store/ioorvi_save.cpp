#include "store/ioorvi.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/request.h"
#include "database/updatenotifier.h"
#include "database/usercache.h"
#include "store/ioorvi_p.h"
#include "store/relationlists.h"

#include <QSet>

using namespace IoorviPrivate;

namespace {

// Parent links of a save: a person may stay under a company, a task under
// a person; everything else climbs to a project.
bool parentHolds(const QByteArray &parentDoctype, const QByteArray &doctype)
{
    return parentDoctype == "project" || (parentDoctype == "company" && doctype == "person")
           || (parentDoctype == "person" && doctype == "task");
}

QVariantMap failure(const QString &error, const QString &reason)
{
    QVariantMap answer;
    answer.insert(QStringLiteral("error"), error);
    answer.insert(QStringLiteral("reason"), reason);
    return answer;
}

} // namespace

namespace IoorviPrivate {

void syncLinks(const QByteArray &view, const QByteArray &ownDoctype, const QByteArray &otherDoctype,
               const QByteArray &id, const QVariantList &wanted, bool documentIsId1, UuidPool &ids)
{
    if (id.isEmpty())
        return;
    REQUEST request;
    QVariantList rows;
    // The rows give both the stored ids and the link documents behind
    // them. A failed query says nothing about the stored links: taking it
    // for "no links" would write a second link for every id.
    if (!rowsOf(request.get(viewPath(view), keyQuery(id)), &rows)) {
        qCDebug(lcStore) << "relation view failed, links kept" << view << id;
        return;
    }

    QList<QByteArray> existing;
    for (const QVariant &row : qAsConst(rows))
        existing.append(valueBytes(row.toMap().value(QStringLiteral("value"))));
    QList<QByteArray> wantedIds;
    for (const QVariant &entry : wanted)
        wantedIds.append(entry.toByteArray());

    QSet<QByteArray> announced;
    QSet<QByteArray> obsolete;
    for (const QByteArray &other : qAsConst(existing)) {
        announced.insert(other);
        if (!wantedIds.contains(other))
            obsolete.insert(other);
    }
    QList<QByteArray> newIds;
    for (const QByteArray &other : qAsConst(wantedIds)) {
        announced.insert(other);
        // A document is never linked to itself, nor to nothing.
        if (other.isEmpty() || other == id)
            continue;
        if (!existing.contains(other) && !newIds.contains(other))
            newIds.append(other);
    }

    // Every row of an obsolete id goes, so a relation stored twice (once
    // from each side) loses both links.
    for (const QVariant &row : qAsConst(rows)) {
        const QVariantMap r = row.toMap();
        if (!obsolete.contains(valueBytes(r.value(QStringLiteral("value")))))
            continue;
        const QVariantMap link = request.get(r.value(QStringLiteral("id")).toByteArray());
        const QByteArray linkId = link.value(QStringLiteral("_id")).toByteArray();
        const QByteArray linkRev = link.value(QStringLiteral("_rev")).toByteArray();
        if (linkId.isEmpty() || linkRev.isEmpty())
            continue;
        if (!accepted(request.remove(linkId, linkRev)))
            continue;
        if (documentIsId1) {
            ensureRootLink(link.value(QStringLiteral("id2")).toByteArray(),
                           link.value(QStringLiteral("doctype2")).toByteArray(), ids);
        } else {
            ensureRootLink(link.value(QStringLiteral("id1")).toByteArray(),
                           link.value(QStringLiteral("doctype1")).toByteArray(), ids);
        }
    }

    for (const QByteArray &other : qAsConst(newIds)) {
        if (documentIsId1)
            writeLink(request, ids, id, ownDoctype, other, otherDoctype);
        else
            writeLink(request, ids, other, otherDoctype, id, ownDoctype);
    }

    UPDATE_NOTIFIER::notifyAll(orvi::updateNotifier, announced);
}

void saveParentLink(QVariantMap &doc, UuidPool &ids)
{
    QByteArray parentId = doc.value(QStringLiteral("parentid")).toByteArray();
    if (parentId.isEmpty())
        return;
    const QByteArray id = doc.value(QStringLiteral("_id")).toByteArray();
    const QByteArray doctype = doc.value(QStringLiteral("doctype")).toByteArray();
    QByteArray parentDoctype = doc.value(QStringLiteral("parentdoctype")).toByteArray();

    QByteArray previous;
    int passes = 0;
    while (!parentHolds(parentDoctype, doctype)) {
        REQUEST request;
        QVariantList rows;
        rowsOf(request.get(linksToMe, keyQuery(parentId, true)), &rows);
        const QByteArray next = rows.isEmpty() ? QByteArray()
                                               : rows.first()
                                                     .toMap()
                                                     .value(QStringLiteral("value"))
                                                     .toMap()
                                                     .value(QStringLiteral("docid"))
                                                     .toByteArray();
        // No parent, a document that is its own first parent, or a chain
        // too long to be a real tree: the root takes the document.
        if (rows.isEmpty() || next == previous || passes == 34) {
            parentId = rootId;
            parentDoctype = QByteArrayLiteral("project");
            break;
        }
        ++passes;
        previous = next;
        parentId = next;
        REQUEST reader;
        parentDoctype = reader.get(next).value(QStringLiteral("doctype")).toByteArray();
    }

    doc.remove(QStringLiteral("parentid"));
    doc.remove(QStringLiteral("parentdoctype"));

    if (id.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(
            QStringLiteral("Document type project-project: id1 or id2 is empty:\n\n%1\n\n%2\n\nApplication bug.")
                .arg(QString::fromUtf8(parentId), QString::fromUtf8(id)),
            QString()));
        return;
    }

    // A save repeated with the same "parentid" keeps one link.
    REQUEST request;
    QVariantList rows;
    if (rowsOf(request.get(linksToMe, keyQuery(id)), &rows)) {
        for (const QVariant &row : qAsConst(rows)) {
            const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
            if (value.value(QStringLiteral("docid")).toByteArray() == parentId)
                return;
        }
    }
    writeLink(request, ids, parentId, parentDoctype, id, doctype);
}

void ensureRootLink(const QByteArray &id, const QByteArray &doctype, UuidPool &ids)
{
    if (id.isEmpty() || id == rootId)
        return;
    REQUEST request;
    QVariantList rows;
    // A failed query counts as "no parent": a second parent is harmless,
    // a document without one is lost from the project tree.
    rowsOf(request.get(linksToMe, keyQuery(id, true)), &rows);
    if (!rows.isEmpty())
        return;
    writeLink(request, ids, rootId, QByteArrayLiteral("project"), id, doctype);
}

} // namespace IoorviPrivate

QVariantMap IOORVI::save(const QVariantMap &doc)
{
    QVariantMap copy = doc;
    REQUEST request;

    QByteArray id = copy.value(QStringLiteral("_id")).toByteArray();
    if (id == rootId)
        return failure(QStringLiteral("forbidden"), tr("The document \"root\" is not written by the document store"));

    const QString doctype = copy.value(QStringLiteral("doctype")).toString();
    const bool withLists = RELATION_LISTS::hasLists(doctype);

    // The transient keys come out before the write so that they are not
    // stored; a list whose key is absent stays as it is.
    QList<QPair<RELATION_LISTS::Entry, QVariantList>> lists;
    QVariantMap parent;
    int linksAtMost = 0;
    if (withLists) {
        for (const RELATION_LISTS::Entry &list : RELATION_LISTS::inSaveOrder(doctype)) {
            if (copy.contains(list.key)) {
                lists.append(qMakePair(list, copy.value(list.key).toList()));
                linksAtMost += lists.last().second.size();
            }
            copy.remove(list.key);
        }
        parent.insert(QStringLiteral("doctype"), doctype);
        if (copy.contains(QStringLiteral("parentid"))) {
            parent.insert(QStringLiteral("parentid"), copy.take(QStringLiteral("parentid")));
            ++linksAtMost;
        }
        if (copy.contains(QStringLiteral("parentdoctype")))
            parent.insert(QStringLiteral("parentdoctype"), copy.take(QStringLiteral("parentdoctype")));
        ++linksAtMost; // the root link
    }

    // A new document asks once for its own id and those of the links it may
    // get. An empty id is new as well: a PUT to it would address the
    // database itself.
    UuidPool ids;
    if (id.isEmpty()) {
        ids.expect(1 + linksAtMost);
        id = ids.take(request);
        if (id.isEmpty())
            return failure(QStringLiteral("no_uuid"), tr("The database server gave no new document id"));
        copy.insert(QStringLiteral("_id"), QString::fromUtf8(id));
    } else {
        ids.expect(linksAtMost);
    }
    parent.insert(QStringLiteral("_id"), QString::fromUtf8(id));

    // The document goes first: links of a document the server refused
    // would point at nothing, or at a revision the user never saved.
    const QVariantMap answer = request.put(copy);
    if (!accepted(answer))
        return answer;

    if (withLists) {
        const QByteArray ownDoctype = doctype.toUtf8();
        for (const auto &list : qAsConst(lists))
            syncLinks(list.first.view, ownDoctype, list.first.doctype, id, list.second, list.first.documentIsId1, ids);
        IoorviPrivate::saveParentLink(parent, ids);
        IoorviPrivate::ensureRootLink(id, ownDoctype, ids);
    }

    if ((doctype == QLatin1String("person") || doctype == QLatin1String("user")) && orvi::userCache)
        orvi::userCache->reload();
    return answer;
}

void IOORVI::saveParentLink(QVariantMap &doc)
{
    UuidPool ids;
    IoorviPrivate::saveParentLink(doc, ids);
}

void IOORVI::ensureRootLink(const QVariantMap &doc)
{
    UuidPool ids;
    IoorviPrivate::ensureRootLink(doc.value(QStringLiteral("_id")).toByteArray(),
                                  doc.value(QStringLiteral("doctype")).toByteArray(), ids);
}

void IOORVI::ensureRootLink(const QByteArray &id, const QByteArray &doctype)
{
    UuidPool ids;
    IoorviPrivate::ensureRootLink(id, doctype, ids);
}

void IOORVI::saveLinks(const QByteArray &view, const QByteArray &doctype1, const QByteArray &doctype2,
                       const QByteArray &id, const QVariantList &wanted)
{
    UuidPool ids;
    ids.expect(wanted.size());
    syncLinks(view, doctype1, doctype2, id, wanted, true, ids);
}

void IOORVI::saveBackLinks(const QByteArray &view, const QByteArray &doctype1, const QByteArray &doctype2,
                           const QVariantList &wanted, const QByteArray &id)
{
    UuidPool ids;
    ids.expect(wanted.size());
    syncLinks(view, doctype2, doctype1, id, wanted, false, ids);
}
