#include "store/ioorvi.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/readahead.h"
#include "database/updatenotifier.h"
#include "database/usercache.h"
#include "store/ioorvi_p.h"
#include "store/relationlists.h"

#include <QHash>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QSet>

#include <algorithm>

using namespace IoorviPrivate;

namespace {

// Parent links of a save: a person may stay under a company, a task under
// a person; everything else climbs to a project.
bool parentHolds(const QByteArray &parentDoctype, const QByteArray &doctype)
{
    return parentDoctype == "project" || (parentDoctype == "company" && doctype == "person")
           || (parentDoctype == "person" && doctype == "task");
}

// A link of a save that is not as the document wants it.
struct LinkProblem
{
    enum Kind { NotWritten, NotRemoved, NotRead, NotUnderRoot };
    Kind kind;
    QByteArray other; // the other document; for NotUnderRoot the one left without a parent
    QByteArray otherDoctype;
    QString reason;
};

// What one save has done so far. Its requests are silent: the save tells
// the user once, at its end.
struct SaveRun
{
    UuidPool ids;
    QList<LinkProblem> problems;
    // The links it wrote, so that a new document that could not be placed
    // goes again together with them.
    QList<QPair<QByteArray, QByteArray>> written;
    // A parent could not be written, or the parents could not be read.
    bool parentFailed = false;
    int parentsWritten = 0;
};

Written ensureRoot(const QByteArray &id, const QByteArray &doctype, UuidPool &ids)
{
    Written result;
    result.done = true;
    if (id.isEmpty() || id == rootId)
        return result;
    REQUEST request;
    request.silent = true;
    QVariantList rows;
    // A failed query counts as "no parent": a second parent is harmless,
    // a document without one is lost from the project tree.
    rowsOf(request.get(linksToMe, keyQuery(id, true)), &rows);
    if (!rows.isEmpty())
        return result;
    result = writeLink(request, ids, rootId, QByteArrayLiteral("project"), id, doctype);
    result.id = id;
    return result;
}

void syncList(const QByteArray &view, const QByteArray &ownDoctype, const QByteArray &otherDoctype,
              const QByteArray &id, const QVariantList &wanted, bool documentIsId1, SaveRun &run)
{
    if (id.isEmpty())
        return;
    REQUEST request;
    request.silent = true;
    QVariantList rows;
    // The rows give both the stored ids and the link documents behind
    // them. A failed query says nothing about the stored links: taking it
    // for "no links" would write a second link for every id.
    const QVariantMap answer = request.get(viewPath(view), keyQuery(id));
    if (!rowsOf(answer, &rows)) {
        qCDebug(lcStore) << "relation view failed, links kept" << view << id;
        run.problems.append({LinkProblem::NotRead, QByteArray(), otherDoctype, reasonOf(request, answer)});
        if (!documentIsId1)
            run.parentFailed = true;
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

    // New links come before the removals, so that a document whose parents
    // change is never without one.
    bool creationFailed = false;
    for (const QByteArray &other : qAsConst(newIds)) {
        const Written link = documentIsId1 ? writeLink(request, run.ids, id, ownDoctype, other, otherDoctype)
                                           : writeLink(request, run.ids, other, otherDoctype, id, ownDoctype);
        if (link.done) {
            run.written.append(qMakePair(link.id, link.rev));
            if (!documentIsId1)
                ++run.parentsWritten;
            continue;
        }
        creationFailed = true;
        run.problems.append({LinkProblem::NotWritten, other, otherDoctype, link.reason});
    }
    // Old parents stay while a new one is missing: the document keeps a
    // place in the tree until the next save completes the change.
    const bool keepOld = !documentIsId1 && creationFailed;
    if (keepOld)
        run.parentFailed = true;

    // Every row of an obsolete id goes, so a relation stored twice (once
    // from each side) loses both links.
    for (const QVariant &row : qAsConst(rows)) {
        const QVariantMap r = row.toMap();
        const QByteArray other = valueBytes(r.value(QStringLiteral("value")));
        if (!obsolete.contains(other))
            continue;
        if (keepOld) {
            run.problems.append(
                {LinkProblem::NotRemoved, other, otherDoctype, IOORVI::tr("kept until the new link is written")});
            continue;
        }
        const QVariantMap link = request.get(r.value(QStringLiteral("id")).toByteArray());
        const QByteArray linkId = link.value(QStringLiteral("_id")).toByteArray();
        const QByteArray linkRev = link.value(QStringLiteral("_rev")).toByteArray();
        if (linkId.isEmpty() || linkRev.isEmpty()) {
            // Gone meanwhile is as good as removed.
            if (link.value(QStringLiteral("error")).toString() != QLatin1String("not_found"))
                run.problems.append({LinkProblem::NotRemoved, other, otherDoctype, reasonOf(request, link)});
            continue;
        }
        const Written removal = removeChecked(request, linkId, linkRev);
        if (!removal.done) {
            run.problems.append({LinkProblem::NotRemoved, other, otherDoctype, removal.reason});
            continue;
        }
        const QByteArray end = documentIsId1 ? link.value(QStringLiteral("id2")).toByteArray()
                                             : link.value(QStringLiteral("id1")).toByteArray();
        const QByteArray endDoctype = documentIsId1 ? link.value(QStringLiteral("doctype2")).toByteArray()
                                                    : link.value(QStringLiteral("doctype1")).toByteArray();
        const Written root = ensureRoot(end, endDoctype, run.ids);
        if (!root.done)
            run.problems.append({LinkProblem::NotUnderRoot, end, endDoctype, root.reason});
    }

    UPDATE_NOTIFIER::notifyAll(orvi::updateNotifier, announced);
}

// The parent a "parentid" stands for: the first document above it (itself
// included) that may hold the saved document, or "root" when the chain
// ends, loops on itself or runs longer than 34 documents. ok is false when
// the chain could not be read.
struct SaveParent
{
    bool ok = true;
    QByteArray id;
    QByteArray doctype;
    QString reason;
};

SaveParent climbToParent(const QByteArray &given, const QByteArray &givenDoctype, const QByteArray &doctype)
{
    SaveParent parent{true, given, givenDoctype, QString()};
    QByteArray previous;
    int passes = 0;
    while (!parentHolds(parent.doctype, doctype)) {
        REQUEST request;
        request.silent = true;
        QVariantList rows;
        const QVariantMap answer = request.get(linksToMe, keyQuery(parent.id, true));
        if (!rowsOf(answer, &rows)) {
            parent.ok = false;
            parent.reason = reasonOf(request, answer);
            return parent;
        }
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
            parent.id = rootId;
            parent.doctype = QByteArrayLiteral("project");
            return parent;
        }
        ++passes;
        previous = next;
        parent.id = next;
        REQUEST reader;
        reader.silent = true;
        const QVariantMap doc = reader.get(next);
        if (!doc.contains(QStringLiteral("doctype"))
            && doc.value(QStringLiteral("error")).toString() != QLatin1String("not_found")) {
            parent.ok = false;
            parent.reason = reasonOf(reader, doc);
            return parent;
        }
        parent.doctype = doc.value(QStringLiteral("doctype")).toByteArray();
    }
    return parent;
}

// The parent link of a "parentid" that no relation list of the document
// holds (a person under a company): written unless it is there already.
void writeParentLink(const QByteArray &id, const QByteArray &doctype, const SaveParent &parent, SaveRun &run)
{
    REQUEST request;
    request.silent = true;
    QVariantList rows;
    const QVariantMap answer = request.get(linksToMe, keyQuery(id));
    if (!rowsOf(answer, &rows)) {
        run.problems.append({LinkProblem::NotWritten, parent.id, parent.doctype, reasonOf(request, answer)});
        run.parentFailed = true;
        return;
    }
    for (const QVariant &row : qAsConst(rows)) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        if (value.value(QStringLiteral("docid")).toByteArray() == parent.id)
            return;
    }
    const Written link = writeLink(request, run.ids, parent.id, parent.doctype, id, doctype);
    if (link.done) {
        run.written.append(qMakePair(link.id, link.rev));
        ++run.parentsWritten;
        return;
    }
    run.problems.append({LinkProblem::NotWritten, parent.id, parent.doctype, link.reason});
    run.parentFailed = true;
}

// A link of the saved document as "links-from-me" (the document is id1)
// or "links-to-me" (it is id2) shows it.
struct StoredLink
{
    QByteArray linkId;
    QByteArray linkRev;
    QByteArray other;
    QByteArray otherDoctype;
    bool documentIsId1 = true;
};

QList<StoredLink> storedLinks(const QVariantList &rows, bool documentIsId1)
{
    QList<StoredLink> links;
    for (const QVariant &item : rows) {
        const QVariantMap row = item.toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        StoredLink link;
        link.linkId = row.value(QStringLiteral("id")).toByteArray();
        link.linkRev = value.value(QStringLiteral("linkrev")).toByteArray();
        link.other = valueBytes(value.value(QStringLiteral("docid")));
        link.otherDoctype = valueBytes(value.value(QStringLiteral("doctype")));
        link.documentIsId1 = documentIsId1;
        links.append(link);
    }
    return links;
}

// The rows of view for each of keys, by key: one GET for one key, one POST
// of "keys" for more. False when the view could not be read.
bool readRowsByKey(REQUEST &request, const QByteArray &view, const QList<QByteArray> &keys, bool limitOne,
                   QHash<QByteArray, QVariantList> *byKey, QString *reason)
{
    QVariantMap answer;
    if (keys.size() == 1) {
        answer = request.get(view, keyQuery(keys.first(), limitOne));
    } else {
        QVariantList list;
        for (const QByteArray &key : keys)
            list.append(QString::fromUtf8(key));
        answer = request.post(view, QVariantMap{{QStringLiteral("keys"), list}});
    }
    QVariantList rows;
    if (!rowsOf(answer, &rows)) {
        *reason = reasonOf(request, answer);
        return false;
    }
    byKey->clear();
    for (const QVariant &row : qAsConst(rows))
        (*byKey)[row.toMap().value(QStringLiteral("key")).toString().toUtf8()].append(row);
    return true;
}

// The most ids whose parents a save reads ahead in one GET.
constexpr int maxDroppedAhead = 20;

// A view read sent before the request the caller waits on, so that the two
// travel together; its answer is collected afterwards.
class ViewReadAhead
{
public:
    ViewReadAhead(const QByteArray &view, const QueryItems &query)
    {
        m_read.request().silent = true;
        m_read.send(view, query);
    }

    // The rows of the answer, waiting for it as a plain read would; false
    // when the view could not be read.
    bool rows(QVariantList *rows, QString *reason)
    {
        if (!m_read.wait()) {
            *reason = REQUEST::errorName(QNetworkReply::TimeoutError);
            rows->clear();
            return false;
        }
        if (!rowsOf(m_read.answer(), rows)) {
            *reason = reasonOf(m_read.request(), m_read.answer());
            return false;
        }
        return true;
    }

private:
    ReadAhead m_read;
};

// One change of a save to a link document.
struct LinkChange
{
    bool create = true;
    QByteArray id1;
    QByteArray doctype1;
    QByteArray id2;
    QByteArray doctype2;
    QByteArray linkId; // removal: the stored link; creation: once written
    QByteArray linkRev;
    // The root link of a document that loses its last parent through one
    // of the removals (id2 is that document).
    bool rootOfOther = false;
    bool done = false;
    QString reason;

    QByteArray other(const QByteArray &id) const { return id1 == id ? id2 : id1; }
    QByteArray otherDoctype(const QByteArray &id) const { return id1 == id ? doctype2 : doctype1; }
};

using ListWants = QList<QPair<RELATION_LISTS::Entry, QVariantList>>;

// The ids of a relation list: strings or byte arrays.
QList<QByteArray> wantedIds(const QVariantList &list)
{
    QList<QByteArray> ids;
    for (const QVariant &entry : list)
        ids.append(entry.toByteArray());
    return ids;
}

// What a save does to the links of its document. It is planned from reads
// made before anything is written: "links-from-me" and "links-to-me" of the
// document, sent together, which show every relation list at once (each
// relation view lists the links of one related doctype, in either
// direction; "project-project" and "project-parent" one direction each).
// The parents of the documents whose links go are read too, so that one
// left without a parent gets its root link in the same write: with the
// document's own when the caller named them, else in one more read. It is
// carried out with one "_bulk_docs" request after the document's own
// write; the server gives the new links their ids.
class LinkPlan
{
public:
    LinkPlan(const QByteArray &id, const QByteArray &doctype)
        : m_id(id)
        , m_doctype(doctype)
    {
    }

    // Reads the stored links and plans the changes: the lists, the parent
    // link of a new document that no list takes, the root link. A document
    // whose id this save made has no links to read. False when the links
    // could not be read.
    bool plan(const ListWants &lists, const SaveParent *given, bool fresh, const QList<QByteArray> &dropped,
              QString *reason);
    // Writes the changes; what could not be written goes to run.
    void carryOut(SaveRun &run);

private:
    static bool inList(const RELATION_LISTS::Entry &list, const QByteArray &ownDoctype, const StoredLink &link);
    void add(LinkChange change);
    QList<StoredLink> parentsAfter(const QByteArray &id, const QList<StoredLink> &before, bool planned) const;
    // After a write without a clear answer: which changes the server holds,
    // read from the same views.
    void settle();
    QVariantMap linkFields(const LinkChange &change) const;

    QByteArray m_id;
    QByteArray m_doctype;
    QList<StoredLink> m_own;                         // the document's links, both views
    QHash<QByteArray, QList<StoredLink>> m_parents; // "links-to-me" of the document and the others read
    QList<LinkChange> m_changes;
    QSet<QByteArray> m_announced;
};

bool LinkPlan::inList(const RELATION_LISTS::Entry &list, const QByteArray &ownDoctype, const StoredLink &link)
{
    if (link.otherDoctype != list.doctype)
        return false;
    // A relation between two documents of one doctype (a project and its
    // child or parent projects) has one direction per list.
    return list.doctype != ownDoctype || link.documentIsId1 == list.documentIsId1;
}

void LinkPlan::add(LinkChange change)
{
    if (!change.create) {
        for (const LinkChange &planned : qAsConst(m_changes)) {
            if (!planned.create && planned.linkId == change.linkId)
                return;
        }
    }
    m_announced.insert(change.id1);
    m_announced.insert(change.id2);
    m_changes.append(change);
}

// The parents of id once the planned changes (or, with planned false, the
// changes done) are in place.
QList<StoredLink> LinkPlan::parentsAfter(const QByteArray &id, const QList<StoredLink> &before, bool planned) const
{
    QList<StoredLink> parents;
    for (const StoredLink &link : before) {
        bool gone = false;
        for (const LinkChange &change : m_changes)
            gone = gone || (!change.create && change.linkId == link.linkId && (planned || change.done));
        if (!gone)
            parents.append(link);
    }
    for (const LinkChange &change : m_changes) {
        if (change.create && change.id2 == id && (planned || change.done))
            parents.append(StoredLink{change.linkId, change.linkRev, change.id1, change.doctype1, false});
    }
    return parents;
}

bool LinkPlan::plan(const ListWants &lists, const SaveParent *given, bool fresh, const QList<QByteArray> &dropped,
                    QString *reason)
{
    REQUEST request;
    request.silent = true;
    // The parents of the documents the caller's lists let go are read with
    // the document's own (a few ids in one GET; many are left to the read
    // below).
    QList<QByteArray> droppedKeys;
    if (!fresh && !lists.isEmpty()) {
        for (const QByteArray &other : dropped) {
            if (!other.isEmpty() && other != m_id && other != rootId && !droppedKeys.contains(other))
                droppedKeys.append(other);
        }
        if (droppedKeys.size() > maxDroppedAhead)
            droppedKeys.clear();
    }
    // The parents are read beside the document's other links: neither read
    // waits for the other.
    QScopedPointer<ViewReadAhead> parents;
    if (!fresh) {
        if (droppedKeys.isEmpty()) {
            // Without lists and a parent to place, only whether the
            // document has a parent at all matters.
            const bool limitOne = lists.isEmpty() && !given;
            parents.reset(new ViewReadAhead(linksToMe, keyQuery(m_id, limitOne)));
        } else {
            QStringList keys{QString::fromUtf8(m_id)};
            for (const QByteArray &key : qAsConst(droppedKeys))
                keys.append(QString::fromUtf8(key));
            parents.reset(new ViewReadAhead(
                linksToMe, {{QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(QVariant(keys)))}}));
        }
    }
    QList<StoredLink> from;
    if (!fresh && !lists.isEmpty()) {
        QHash<QByteArray, QVariantList> rows;
        if (!readRowsByKey(request, linksFromMe, {m_id}, false, &rows, reason))
            return false;
        from = storedLinks(rows.value(m_id), true);
    }
    if (parents) {
        QVariantList rows;
        if (!parents->rows(&rows, reason))
            return false;
        QHash<QByteArray, QVariantList> byKey;
        for (const QVariant &row : qAsConst(rows))
            byKey[row.toMap().value(QStringLiteral("key")).toString().toUtf8()].append(row);
        m_parents.insert(m_id, storedLinks(byKey.value(m_id), false));
        for (const QByteArray &key : qAsConst(droppedKeys))
            m_parents.insert(key, storedLinks(byKey.value(key), false));
    }

    // The children whose link to the document goes: their parents are read
    // next, so that one left without a parent gets its root link.
    QList<QByteArray> keys;
    for (const auto &list : lists) {
        for (const StoredLink &link : qAsConst(from)) {
            if (inList(list.first, m_doctype, link) && !wantedIds(list.second).contains(link.other)
                && link.other != m_id && link.other != rootId && !link.other.isEmpty() && !keys.contains(link.other)
                && !droppedKeys.contains(link.other))
                keys.append(link.other);
        }
    }
    if (!keys.isEmpty()) {
        QHash<QByteArray, QVariantList> rows;
        if (!readRowsByKey(request, linksToMe, keys, false, &rows, reason))
            return false;
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
            m_parents.insert(it.key(), storedLinks(it.value(), false));
    }
    m_own = from + m_parents.value(m_id);

    for (const auto &list : lists) {
        QList<StoredLink> rows;
        for (const StoredLink &link : qAsConst(m_own)) {
            if (inList(list.first, m_doctype, link))
                rows.append(link);
        }
        // In the order the relation view gives them: by link id.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const StoredLink &a, const StoredLink &b) { return a.linkId < b.linkId; });
        QList<QByteArray> existing;
        for (const StoredLink &link : qAsConst(rows)) {
            existing.append(link.other);
            m_announced.insert(link.other);
        }
        const QList<QByteArray> wanted = wantedIds(list.second);
        for (const QByteArray &other : wanted)
            m_announced.insert(other);
        // New links come first, so that a document whose parents change is
        // given the new ones before the old ones go.
        QList<QByteArray> added;
        for (const QByteArray &other : qAsConst(wanted)) {
            // A document is never linked to itself, nor to nothing.
            if (other.isEmpty() || other == m_id || existing.contains(other) || added.contains(other))
                continue;
            added.append(other);
            LinkChange change;
            change.id1 = list.first.documentIsId1 ? m_id : other;
            change.doctype1 = list.first.documentIsId1 ? m_doctype : list.first.doctype;
            change.id2 = list.first.documentIsId1 ? other : m_id;
            change.doctype2 = list.first.documentIsId1 ? list.first.doctype : m_doctype;
            add(change);
        }
        // Every link of an obsolete id goes, so a relation stored twice
        // (once from each side) loses both.
        for (const StoredLink &link : qAsConst(rows)) {
            if (wanted.contains(link.other))
                continue;
            LinkChange change;
            change.create = false;
            change.id1 = link.documentIsId1 ? m_id : link.other;
            change.doctype1 = link.documentIsId1 ? m_doctype : link.otherDoctype;
            change.id2 = link.documentIsId1 ? link.other : m_id;
            change.doctype2 = link.documentIsId1 ? link.otherDoctype : m_doctype;
            change.linkId = link.linkId;
            change.linkRev = link.linkRev;
            add(change);
        }
    }

    // The parent of a new document that no list holds (a person under a
    // company), unless it is its parent already.
    if (given) {
        bool there = false;
        for (const StoredLink &link : parentsAfter(m_id, m_parents.value(m_id), true))
            there = there || link.other == given->id;
        if (!there) {
            LinkChange change;
            change.id1 = given->id;
            change.doctype1 = given->doctype;
            change.id2 = m_id;
            change.doctype2 = m_doctype;
            add(change);
        }
    }

    // The root takes the document when it is left without a parent, and
    // each document whose last parent it was.
    if (parentsAfter(m_id, m_parents.value(m_id), true).isEmpty()) {
        LinkChange change;
        change.id1 = rootId;
        change.doctype1 = QByteArrayLiteral("project");
        change.id2 = m_id;
        change.doctype2 = m_doctype;
        add(change);
    }
    const QList<LinkChange> planned = m_changes;
    QList<QByteArray> orphans;
    for (const LinkChange &change : planned) {
        if (change.create || change.id1 != m_id || change.id2 == m_id || change.id2 == rootId
            || change.id2.isEmpty() || orphans.contains(change.id2))
            continue;
        if (!parentsAfter(change.id2, m_parents.value(change.id2), true).isEmpty())
            continue;
        orphans.append(change.id2);
        LinkChange root;
        root.id1 = rootId;
        root.doctype1 = QByteArrayLiteral("project");
        root.id2 = change.id2;
        root.doctype2 = change.doctype2;
        root.rootOfOther = true;
        add(root);
    }
    return true;
}

QVariantMap LinkPlan::linkFields(const LinkChange &change) const
{
    return linkDocument(change.linkId, change.id1, change.doctype1, change.id2, change.doctype2);
}

void LinkPlan::carryOut(SaveRun &run)
{
    if (!m_changes.isEmpty()) {
        REQUEST request;
        request.silent = true;
        QVariantList docs;
        for (const LinkChange &change : qAsConst(m_changes)) {
            if (change.create) {
                QVariantMap link = linkFields(change);
                link.remove(QStringLiteral("_id"));
                docs.append(link);
            } else {
                docs.append(QVariantMap{{QStringLiteral("_id"), QString::fromUtf8(change.linkId)},
                                        {QStringLiteral("_rev"), QString::fromUtf8(change.linkRev)},
                                        {QStringLiteral("_deleted"), true}});
            }
            // The cache drops both ends, and both are announced.
            request.touchIds(linkFields(change));
        }
        const QVariantMap answer = request.post(QByteArrayLiteral("_bulk_docs"), {{QStringLiteral("docs"), docs}});
        bool parsed = false;
        const QVariant results = Json::parse(request.body, &parsed);
        const QString failure = reasonOf(request, answer);
        bool unclear = true;
        if (parsed && results.userType() == QMetaType::QVariantList && results.toList().size() == docs.size()) {
            // One result for each document, in the order sent.
            unclear = false;
            const QVariantList list = results.toList();
            for (int k = 0; k < m_changes.size(); ++k) {
                LinkChange &change = m_changes[k];
                const QVariantMap result = list.at(k).toMap();
                const QString error = result.value(QStringLiteral("error")).toString();
                if (error.isEmpty() && result.contains(QStringLiteral("rev"))) {
                    change.done = true;
                    if (change.create) {
                        change.linkId = result.value(QStringLiteral("id")).toByteArray();
                        change.linkRev = result.value(QStringLiteral("rev")).toByteArray();
                    }
                } else if (!change.create && error == QLatin1String("not_found")) {
                    change.done = true; // gone meanwhile is as good as removed
                } else {
                    change.reason = error;
                    if (result.contains(QStringLiteral("reason")))
                        change.reason += QStringLiteral(": ") + result.value(QStringLiteral("reason")).toString();
                    // A removal in conflict: the link changed or went since
                    // it was read; the views tell which.
                    unclear = unclear || !change.create;
                }
            }
        } else {
            for (LinkChange &change : m_changes)
                change.reason = failure;
        }
        if (unclear)
            settle();
    }

    for (const LinkChange &change : qAsConst(m_changes)) {
        if (change.done) {
            if (change.create) {
                run.written.append(qMakePair(change.linkId, change.linkRev));
                if (change.id2 == m_id)
                    ++run.parentsWritten;
            }
            continue;
        }
        if (change.rootOfOther) {
            run.problems.append({LinkProblem::NotUnderRoot, change.id2, change.doctype2, change.reason});
            continue;
        }
        if (change.create && change.id2 == m_id)
            run.parentFailed = true;
        run.problems.append({change.create ? LinkProblem::NotWritten : LinkProblem::NotRemoved, change.other(m_id),
                             change.otherDoctype(m_id), change.reason});
    }

    // Old parents stay while a new one is missing: a document whose old
    // parent links went but whose new one could not be written gets them
    // back, and keeps its place in the tree until the next save completes
    // the change.
    if (parentsAfter(m_id, m_parents.value(m_id), false).isEmpty()) {
        REQUEST request;
        request.silent = true;
        for (const LinkChange &change : qAsConst(m_changes)) {
            if (change.create || !change.done || change.id2 != m_id)
                continue;
            const Written back = writeLink(request, run.ids, change.id1, change.doctype1, m_id, m_doctype);
            if (back.done)
                run.written.append(qMakePair(back.id, back.rev));
            run.problems.append({LinkProblem::NotRemoved, change.id1, change.doctype1,
                                 back.done ? IOORVI::tr("kept until the new link is written") : back.reason});
        }
    }

    UPDATE_NOTIFIER::notifyAll(orvi::updateNotifier, m_announced);
}

void LinkPlan::settle()
{
    REQUEST request;
    request.silent = true;
    QList<QByteArray> keys{m_id};
    for (const LinkChange &change : qAsConst(m_changes)) {
        if (change.rootOfOther && !keys.contains(change.id2))
            keys.append(change.id2);
    }
    QHash<QByteArray, QVariantList> from;
    QHash<QByteArray, QVariantList> to;
    QString reason;
    if (!readRowsByKey(request, linksFromMe, {m_id}, false, &from, &reason)
        || !readRowsByKey(request, linksToMe, keys, false, &to, &reason))
        return; // not known: taken as not done

    // Every link seen now, by its two ends.
    struct Seen
    {
        QByteArray linkId;
        QByteArray linkRev;
        QByteArray id1;
        QByteArray id2;
    };
    QList<Seen> now;
    for (const StoredLink &link : storedLinks(from.value(m_id), true))
        now.append({link.linkId, link.linkRev, m_id, link.other});
    for (const QByteArray &key : qAsConst(keys)) {
        for (const StoredLink &link : storedLinks(to.value(key), false))
            now.append({link.linkId, link.linkRev, link.other, key});
    }
    QSet<QByteArray> before;
    for (const StoredLink &link : qAsConst(m_own))
        before.insert(link.linkId);
    for (auto it = m_parents.constBegin(); it != m_parents.constEnd(); ++it) {
        for (const StoredLink &link : it.value())
            before.insert(link.linkId);
    }

    QSet<QByteArray> claimed;
    for (LinkChange &change : m_changes) {
        if (change.done)
            continue;
        if (!change.create) {
            bool there = false;
            for (const Seen &seen : qAsConst(now))
                there = there || seen.linkId == change.linkId;
            change.done = !there;
            continue;
        }
        // A new link is one the server holds now between the same two
        // documents under an id it did not hold before.
        for (const Seen &seen : qAsConst(now)) {
            if (seen.id1 != change.id1 || seen.id2 != change.id2 || before.contains(seen.linkId)
                || claimed.contains(seen.linkId))
                continue;
            claimed.insert(seen.linkId);
            change.done = true;
            change.linkId = seen.linkId;
            change.linkRev = seen.linkRev;
            break;
        }
    }
}

QString documentName(const QVariantMap &doc)
{
    const QString name = nameIn(doc);
    return name.isEmpty() ? QString() : QStringLiteral("\"%1\" ").arg(name);
}

QString problemLine(const LinkProblem &problem)
{
    switch (problem.kind) {
    case LinkProblem::NotWritten:
        return IOORVI::tr("- the link to %1 was not written: %2").arg(displayName(problem.other), problem.reason);
    case LinkProblem::NotRemoved:
        return IOORVI::tr("- the link to %1 was not removed: %2").arg(displayName(problem.other), problem.reason);
    case LinkProblem::NotRead:
        return IOORVI::tr("- the links to documents of the type \"%1\" could not be read: %2")
            .arg(QString::fromUtf8(problem.otherDoctype), problem.reason);
    case LinkProblem::NotUnderRoot:
        return IOORVI::tr("- %1 lost its last parent and could not be put at the top of the project tree: %2")
            .arg(displayName(problem.other), problem.reason);
    }
    return QString();
}

// The answer of a save that did not finish.
QVariantMap unfinished(const QByteArray &id, const QByteArray &rev, const QVariantMap &sent, const QString &error,
                       const QString &reason, const QString &title, const QString &message)
{
    QVariantMap answer = errorAnswer(error, reason);
    answer.insert(QStringLiteral("id"), QString::fromUtf8(id));
    if (!rev.isEmpty())
        answer.insert(QStringLiteral("rev"), QString::fromUtf8(rev));
    answer.insert(QStringLiteral("document"), sent);
    answer.insert(QStringLiteral("title"), title);
    answer.insert(QStringLiteral("message"), message);
    return answer;
}

} // namespace

namespace IoorviPrivate {

void syncLinks(const QByteArray &view, const QByteArray &ownDoctype, const QByteArray &otherDoctype,
               const QByteArray &id, const QVariantList &wanted, bool documentIsId1, UuidPool &ids)
{
    SaveRun run;
    std::swap(run.ids, ids);
    syncList(view, ownDoctype, otherDoctype, id, wanted, documentIsId1, run);
    std::swap(run.ids, ids);
}

void saveParentLink(QVariantMap &doc, UuidPool &ids)
{
    const QByteArray given = doc.value(QStringLiteral("parentid")).toByteArray();
    if (given.isEmpty())
        return;
    const QByteArray id = doc.value(QStringLiteral("_id")).toByteArray();
    const QByteArray doctype = doc.value(QStringLiteral("doctype")).toByteArray();
    const SaveParent parent = climbToParent(given, doc.value(QStringLiteral("parentdoctype")).toByteArray(), doctype);
    doc.remove(QStringLiteral("parentid"));
    doc.remove(QStringLiteral("parentdoctype"));
    if (id.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(
            QStringLiteral("Document type project-project: id1 or id2 is empty:\n\n%1\n\n%2\n\nApplication bug.")
                .arg(QString::fromUtf8(parent.id), QString::fromUtf8(id)),
            QString()));
        return;
    }
    if (!parent.ok)
        return;
    SaveRun run;
    std::swap(run.ids, ids);
    writeParentLink(id, doctype, parent, run);
    std::swap(run.ids, ids);
}

void ensureRootLink(const QByteArray &id, const QByteArray &doctype, UuidPool &ids)
{
    ensureRoot(id, doctype, ids);
}

} // namespace IoorviPrivate

QVariantMap IOORVI::save(const QVariantMap &doc, Tell tell, const QVariantMap &earlier, const QList<QByteArray> &dropped)
{
    QVariantMap copy = doc;
    REQUEST request;
    request.silent = true;

    QByteArray id = copy.value(QStringLiteral("_id")).toByteArray();
    if (id == rootId)
        return errorAnswer(QStringLiteral("forbidden"), tr("The document \"root\" is not written by the document store"));

    const QString doctype = copy.value(QStringLiteral("doctype")).toString();
    const QByteArray ownDoctype = doctype.toUtf8();
    const bool withLists = RELATION_LISTS::hasLists(doctype);

    // The transient keys come out before the write so that they are not
    // stored; a list whose key is absent stays as it is.
    ListWants lists;
    QByteArray givenParent;
    QByteArray givenParentDoctype;
    if (withLists) {
        for (const RELATION_LISTS::Entry &list : RELATION_LISTS::inSaveOrder(doctype)) {
            if (copy.contains(list.key))
                lists.append(qMakePair(list, copy.value(list.key).toList()));
            copy.remove(list.key);
        }
        givenParent = copy.take(QStringLiteral("parentid")).toByteArray();
        givenParentDoctype = copy.take(QStringLiteral("parentdoctype")).toByteArray();
    }

    const QString name = documentName(copy);
    const QString notSaved = tr("Document not saved");

    // Where a new document goes is read before anything is written: a
    // chain that cannot be read stops the save with nothing written.
    SaveParent parent;
    if (!givenParent.isEmpty()) {
        parent = climbToParent(givenParent, givenParentDoctype, ownDoctype);
        if (!parent.ok) {
            const QVariantMap answer = unfinished(
                id, QByteArray(), copy, QStringLiteral("no_answer"), parent.reason, notSaved,
                tr("The document %1was not saved: where it belongs in the project tree could not be read: %2")
                    .arg(name, parent.reason));
            if (tell == Tell::User)
                MESSAGE::show(MESSAGE::plain(notSaved, answer.value(QStringLiteral("message")).toString()));
            return answer;
        }
        // A relation list that holds parents of that doctype takes the
        // parent link: a later save of the same list then keeps it.
        for (auto &list : lists) {
            if (list.first.doctype == parent.doctype && !list.first.documentIsId1) {
                if (!list.second.contains(QVariant(parent.id)) && !list.second.contains(QString::fromUtf8(parent.id)))
                    list.second.append(QVariant(parent.id));
                givenParent.clear();
                break;
            }
        }
    }

    // A new document asks for its own id; its links get theirs from the
    // server as they are written. An empty id is new as well: a PUT to it
    // would address the database itself. The id is fixed here, for this
    // attempt and the next.
    SaveRun run;
    bool fresh = false;
    if (id.isEmpty()) {
        id = run.ids.take(request);
        if (id.isEmpty()) {
            const QString reason = request.lastError().isEmpty() ? tr("The database server gave no new document id")
                                                                 : request.lastError();
            const QVariantMap answer = unfinished(id, QByteArray(), copy, QStringLiteral("no_uuid"), reason, notSaved,
                                                  tr("The document %1was not saved: %2").arg(name, reason));
            if (tell == Tell::User)
                MESSAGE::show(MESSAGE::plain(notSaved, answer.value(QStringLiteral("message")).toString()));
            return answer;
        }
        copy.insert(QStringLiteral("_id"), QString::fromUtf8(id));
        // No link can name an id the server has just made.
        fresh = true;
    }

    // The links are read before anything is written: links that cannot be
    // read stop the save with nothing written.
    LinkPlan links(id, ownDoctype);
    if (withLists) {
        QString reason;
        if (!links.plan(lists, givenParent.isEmpty() ? nullptr : &parent, fresh, dropped, &reason)) {
            const QVariantMap answer =
                unfinished(id, QByteArray(), copy, QStringLiteral("no_answer"), reason, notSaved,
                           tr("The document %1was not saved: its links could not be read: %2").arg(name, reason));
            if (tell == Tell::User)
                MESSAGE::show(MESSAGE::plain(notSaved, answer.value(QStringLiteral("message")).toString()));
            return answer;
        }
    }

    // The document goes first: links of a document the server refused
    // would point at nothing, or at a revision the user never saved. An
    // earlier attempt that stored it as it is now spares the write.
    const QVariantMap earlierDocument = earlier.value(QStringLiteral("document")).toMap();
    const QByteArray earlierRev = earlier.value(QStringLiteral("rev")).toByteArray();
    const QByteArray baseRev = copy.value(QStringLiteral("_rev")).toByteArray();
    bool isNew = baseRev.isEmpty();
    QByteArray rev;
    if (!earlierRev.isEmpty() && baseRev == earlierRev
        && sameDocument(earlierDocument, copy, {QStringLiteral("mtime")})) {
        rev = earlierRev;
    } else {
        QList<QVariantMap> sentBefore;
        if (!earlierDocument.isEmpty())
            sentBefore.append(earlierDocument);
        Written put = putChecked(request, copy, QueryItems(), sentBefore);
        if (put.done && put.byEarlier && !sameDocument(earlierDocument, copy, {QStringLiteral("mtime")})) {
            // What the earlier attempt sent is stored; the edits made since
            // go on top of it.
            QVariantMap next = copy;
            next.insert(QStringLiteral("_rev"), QString::fromUtf8(put.rev));
            put = putChecked(request, next);
        }
        if (!put.done) {
            QVariantMap answer;
            if (put.conflict && !put.current.isEmpty()
                && put.current.value(QStringLiteral("_rev")).toByteArray() != baseRev) {
                answer = unfinished(id, QByteArray(), copy, QStringLiteral("conflict"), put.reason,
                                    tr("Document changed elsewhere"),
                                    tr("The document %1was changed by somebody else after it was read, so "
                                       "these changes were not saved (%2).")
                                        .arg(name, put.reason));
                answer.insert(QStringLiteral("changed_elsewhere"), true);
            } else {
                answer = unfinished(id, QByteArray(), copy, put.error, put.reason, notSaved,
                                    tr("The document %1was not saved: %2").arg(name, put.reason));
            }
            if (tell == Tell::User)
                MESSAGE::show(MESSAGE::plain(answer.value(QStringLiteral("title")).toString(),
                                             answer.value(QStringLiteral("message")).toString()));
            return answer;
        }
        rev = put.rev;
    }
    copy.insert(QStringLiteral("_rev"), QString::fromUtf8(rev));

    if (withLists)
        links.carryOut(run);

    // A new document that found no place in the tree goes again, with the
    // links it got: the save then leaves nothing behind, and the next one
    // writes it all under the same id.
    if (isNew && run.parentFailed && run.parentsWritten == 0 && !run.problems.isEmpty()) {
        bool undone = true;
        for (int i = run.written.size() - 1; i >= 0; --i)
            undone = removeChecked(request, run.written.at(i).first, run.written.at(i).second).done && undone;
        undone = undone && removeChecked(request, id, rev).done;
        if (undone) {
            const LinkProblem &first = run.problems.first();
            copy.remove(QStringLiteral("_rev"));
            const QVariantMap answer =
                unfinished(id, QByteArray(), copy, QStringLiteral("not_placed"), first.reason, notSaved,
                           tr("The document %1was not saved, because it could not be placed in the project tree:\n\n%2")
                               .arg(name, problemLine(first)));
            if (tell == Tell::User)
                MESSAGE::show(MESSAGE::plain(notSaved, answer.value(QStringLiteral("message")).toString()));
            return answer;
        }
        // What could not be taken back stays findable under the root.
        ensureRoot(id, ownDoctype, run.ids);
    }

    // The user cache holds the current user's person and the zones of its
    // user documents: a user document may give or take them, of the
    // persons only the current user's own changes what it holds.
    if (orvi::userCache
        && (doctype == QLatin1String("user")
            || (doctype == QLatin1String("person")
                && (id == orvi::userCache->owner
                    || id == MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray()))))
        orvi::userCache->reload();

    if (!run.problems.isEmpty()) {
        QStringList lines;
        for (const LinkProblem &problem : qAsConst(run.problems))
            lines.append(problemLine(problem));
        const QString title = tr("Document saved without all its links");
        const QVariantMap answer = unfinished(
            id, rev, copy, QStringLiteral("links_missing"), run.problems.first().reason, title,
            tr("The document %1was saved, but not all of its links:\n\n%2\n\nSaving it again writes what is missing.")
                .arg(name, lines.join(QLatin1Char('\n'))));
        if (tell == Tell::User)
            MESSAGE::show(MESSAGE::plain(title, answer.value(QStringLiteral("message")).toString()));
        return answer;
    }
    QVariantMap answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("id"), QString::fromUtf8(id));
    answer.insert(QStringLiteral("rev"), QString::fromUtf8(rev));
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

IOORVI::Placed IOORVI::ensureRootLink(const QByteArray &id, const QByteArray &doctype)
{
    UuidPool ids;
    const Written written = ensureRoot(id, doctype, ids);
    Placed placed;
    placed.ok = written.done;
    placed.id = id;
    if (written.done && !written.rev.isEmpty()) {
        placed.parentId = rootId;
        placed.parentDoctype = QByteArrayLiteral("project");
    }
    placed.reason = written.reason;
    return placed;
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
