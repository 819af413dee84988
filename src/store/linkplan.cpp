#include "store/linkplan.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/readahead.h"
#include "database/updatenotifier.h"
#include "store/ioorvi.h"
#include "store/logging.h"

#include <QNetworkReply>

#include <algorithm>

namespace IoorviPrivate {

namespace {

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
        answer = request.post(view, QVariantMap { { QStringLiteral("keys"), list } });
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

} // namespace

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

namespace {

// Why "_bulk_docs" did not take one of its documents: "error: reason".
QString refusal(const QVariantMap &result)
{
    QString reason = result.value(QStringLiteral("error")).toString();
    if (result.contains(QStringLiteral("reason")))
        reason += QStringLiteral(": ") + result.value(QStringLiteral("reason")).toString();
    return reason;
}

// The ids of a relation list: strings or byte arrays.
QList<QByteArray> wantedIds(const QVariantList &list)
{
    QList<QByteArray> ids;
    for (const QVariant &entry : list)
        ids.append(entry.toByteArray());
    return ids;
}

} // namespace

LinkPlan::LinkPlan(const QByteArray &id, const QByteArray &doctype) : m_id(id), m_doctype(doctype) { }

LinkPlan::~LinkPlan() = default;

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
QList<StoredLink> LinkPlan::parentsAfter(
    const QByteArray &id, const QList<StoredLink> &before, bool planned) const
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
            parents.append(StoredLink { change.linkId, change.linkRev, change.id1, change.doctype1, false });
    }
    return parents;
}

void LinkPlan::readAhead(
    const ListWants &lists, const SaveParent *given, bool fresh, const QList<QByteArray> &dropped)
{
    if (m_sent)
        return;
    m_sent = true;
    if (fresh)
        return;
    m_droppedKeys = lists.isEmpty() ? QList<QByteArray>() : droppedAhead(dropped);
    if (m_droppedKeys.isEmpty()) {
        // Without lists and a parent to place, only whether the document
        // has a parent at all matters.
        const bool limitOne = lists.isEmpty() && !given;
        m_parentsRead.reset(new ViewReadAhead(linksToMe, keyQuery(m_id, limitOne)));
    } else {
        QStringList keys { QString::fromUtf8(m_id) };
        for (const QByteArray &key : qAsConst(m_droppedKeys))
            keys.append(QString::fromUtf8(key));
        m_parentsRead.reset(new ViewReadAhead(
            linksToMe, { { QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(QVariant(keys))) } }));
    }
    if (!lists.isEmpty())
        m_childrenRead.reset(new ViewReadAhead(linksFromMe, keyQuery(m_id)));
}

bool LinkPlan::plan(const ListWants &lists, const SaveParent *given, bool fresh,
    const QList<QByteArray> &dropped, QString *reason)
{
    readAhead(lists, given, fresh, dropped);
    QList<StoredLink> from;
    if (!readOwnLinks(&from, reason))
        return false;
    REQUEST request;
    request.silent = true;
    if (!readParentsOfChildren(request, lists, from, m_droppedKeys, reason))
        return false;
    m_own = from + m_parents.value(m_id);
    for (const auto &list : lists)
        planList(list.first, wantedIds(list.second));
    if (given)
        planGivenParent(*given);
    planRootLinks();
    return true;
}

// The parents of the documents the caller's lists let go are read with the
// document's own (a few ids in one GET; many are left to the read of the
// children's parents).
QList<QByteArray> LinkPlan::droppedAhead(const QList<QByteArray> &dropped) const
{
    QList<QByteArray> keys;
    for (const QByteArray &other : dropped) {
        if (!other.isEmpty() && other != m_id && other != rootId && !keys.contains(other))
            keys.append(other);
    }
    if (keys.size() > maxDroppedAhead)
        keys.clear();
    return keys;
}

// The answers to the reads of readAhead(): the document's links from both
// views, and the parents of the dropped ids.
bool LinkPlan::readOwnLinks(QList<StoredLink> *from, QString *reason)
{
    if (!m_parentsRead)
        return true;
    QVariantList rows;
    if (m_childrenRead) {
        if (!m_childrenRead->rows(&rows, reason))
            return false;
        *from = storedLinks(rows, true);
    }
    if (!m_parentsRead->rows(&rows, reason))
        return false;
    QHash<QByteArray, QVariantList> byKey;
    for (const QVariant &row : qAsConst(rows))
        byKey[row.toMap().value(QStringLiteral("key")).toString().toUtf8()].append(row);
    m_parents.insert(m_id, storedLinks(byKey.value(m_id), false));
    for (const QByteArray &key : qAsConst(m_droppedKeys))
        m_parents.insert(key, storedLinks(byKey.value(key), false));
    return true;
}

// The children whose link to the document goes: their parents are read
// now, so that one left without a parent gets its root link.
bool LinkPlan::readParentsOfChildren(REQUEST &request, const ListWants &lists, const QList<StoredLink> &from,
    const QList<QByteArray> &droppedKeys, QString *reason)
{
    QList<QByteArray> keys;
    for (const auto &list : lists) {
        for (const StoredLink &link : from) {
            if (inList(list.first, m_doctype, link) && !wantedIds(list.second).contains(link.other)
                && link.other != m_id && link.other != rootId && !link.other.isEmpty()
                && !keys.contains(link.other) && !droppedKeys.contains(link.other))
                keys.append(link.other);
        }
    }
    if (keys.isEmpty())
        return true;
    QHash<QByteArray, QVariantList> rows;
    if (!readRowsByKey(request, linksToMe, keys, false, &rows, reason))
        return false;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        m_parents.insert(it.key(), storedLinks(it.value(), false));
    return true;
}

// The changes of one relation list: the links it wants that are not
// stored, and the stored ones it no longer wants.
void LinkPlan::planList(const RELATION_LISTS::Entry &list, const QList<QByteArray> &wanted)
{
    QList<StoredLink> rows;
    for (const StoredLink &link : qAsConst(m_own)) {
        if (inList(list, m_doctype, link))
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
    for (const QByteArray &other : wanted)
        m_announced.insert(other);
    // New links come first, so that a document whose parents change is
    // given the new ones before the old ones go.
    QList<QByteArray> added;
    for (const QByteArray &other : wanted) {
        // A document is never linked to itself, nor to nothing.
        if (other.isEmpty() || other == m_id || existing.contains(other) || added.contains(other))
            continue;
        added.append(other);
        LinkChange change;
        change.id1 = list.documentIsId1 ? m_id : other;
        change.doctype1 = list.documentIsId1 ? m_doctype : list.doctype;
        change.id2 = list.documentIsId1 ? other : m_id;
        change.doctype2 = list.documentIsId1 ? list.doctype : m_doctype;
        add(change);
    }
    // Every link of an obsolete id goes, so a relation stored twice (once
    // from each side) loses both.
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
void LinkPlan::planGivenParent(const SaveParent &given)
{
    for (const StoredLink &link : parentsAfter(m_id, m_parents.value(m_id), true)) {
        if (link.other == given.id)
            return;
    }
    LinkChange change;
    change.id1 = given.id;
    change.doctype1 = given.doctype;
    change.id2 = m_id;
    change.doctype2 = m_doctype;
    add(change);
}

// The root takes the document when it is left without a parent, and each
// document whose last parent it was.
void LinkPlan::planRootLinks()
{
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
}

QVariantMap LinkPlan::linkFields(const LinkChange &change) const
{
    return linkDocument(change.linkId, change.id1, change.doctype1, change.id2, change.doctype2);
}

Written LinkPlan::write(const QVariantMap *doc, const QList<QVariantMap> &alsoSent)
{
    Written written;
    REQUEST request;
    request.silent = true;
    QVariantList docs;
    if (doc) {
        written.id = doc->value(QStringLiteral("_id")).toByteArray();
        docs.append(*doc);
        request.touchIds(*doc);
    }
    const int first = docs.size();
    for (const LinkChange &change : qAsConst(m_changes)) {
        if (change.create) {
            QVariantMap link = linkFields(change);
            link.remove(QStringLiteral("_id"));
            docs.append(link);
        } else {
            docs.append(QVariantMap { { QStringLiteral("_id"), QString::fromUtf8(change.linkId) },
                { QStringLiteral("_rev"), QString::fromUtf8(change.linkRev) },
                { QStringLiteral("_deleted"), true } });
        }
        // The cache drops both ends, and both are announced.
        request.touchIds(linkFields(change));
    }
    const QVariantMap answer
        = request.post(QByteArrayLiteral("_bulk_docs"), { { QStringLiteral("docs"), docs } });
    m_onlyAccepted = m_onlyAccepted || request.onlyAccepted();
    bool parsed = false;
    const QVariant results = Json::parse(request.body, &parsed);
    const QString failure = reasonOf(request, answer);
    bool unclear = true;
    if (parsed && results.userType() == QMetaType::QVariantList && results.toList().size() == docs.size()) {
        // One result for each document, in the order sent.
        unclear = false;
        const QVariantList list = results.toList();
        if (doc) {
            const QVariantMap result = list.first().toMap();
            const QString error = result.value(QStringLiteral("error")).toString();
            if (error.isEmpty() && result.contains(QStringLiteral("rev"))) {
                written.done = true;
                written.onlyAccepted = request.onlyAccepted();
                written.rev = result.value(QStringLiteral("rev")).toByteArray();
            } else {
                written.error = error.isEmpty() ? QStringLiteral("no_answer") : error;
                written.reason = refusal(result);
            }
        }
        for (int k = 0; k < m_changes.size(); ++k) {
            LinkChange &change = m_changes[k];
            const QVariantMap result = list.at(first + k).toMap();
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
                change.reason = refusal(result);
                // A removal in conflict: the link changed or went since
                // it was read; the views tell which.
                unclear = unclear || !change.create;
            }
        }
    } else {
        for (LinkChange &change : m_changes)
            change.reason = failure;
        written.error = answer.contains(QStringLiteral("error"))
            ? answer.value(QStringLiteral("error")).toString()
            : QStringLiteral("no_answer");
        written.reason = failure;
    }
    if (unclear && !m_changes.isEmpty())
        settle();
    if (doc && !written.done)
        written = settleWrite(written, *doc, alsoSent);
    return written;
}

void LinkPlan::carryOut(SaveRun &run)
{
    if (!m_changes.isEmpty())
        write(nullptr, QList<QVariantMap>());
    report(run);
}

Written LinkPlan::carryOutWith(const QVariantMap &doc, const QList<QVariantMap> &alsoSent, SaveRun &run)
{
    const Written written = write(&doc, alsoSent);
    if (written.done) {
        report(run);
        return written;
    }
    // Links to a document that is not stored, or that is somebody else's,
    // go again; one that cannot go is left to the maintenance, which
    // removes links to nothing.
    REQUEST request;
    request.silent = true;
    for (int k = m_changes.size() - 1; k >= 0; --k) {
        const LinkChange &change = m_changes.at(k);
        if (change.create && change.done && !removeChecked(request, change.linkId, change.linkRev).done)
            qCDebug(lcStore) << "link of a document not stored is left" << change.linkId;
    }
    UPDATE_NOTIFIER::notifyAll(orvi::updateNotifier, m_announced);
    return written;
}

void LinkPlan::report(SaveRun &run)
{
    run.onlyAccepted = run.onlyAccepted || m_onlyAccepted;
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
            run.problems.append({ LinkProblem::NotUnderRoot, change.id2, change.doctype2, change.reason });
            continue;
        }
        if (change.create && change.id2 == m_id)
            run.parentFailed = true;
        run.problems.append({ change.create ? LinkProblem::NotWritten : LinkProblem::NotRemoved,
            change.other(m_id), change.otherDoctype(m_id), change.reason });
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
            run.onlyAccepted = run.onlyAccepted || back.onlyAccepted;
            run.problems.append({ LinkProblem::NotRemoved, change.id1, change.doctype1,
                back.done ? IOORVI::tr("kept until the new link is written") : back.reason });
        }
    }

    UPDATE_NOTIFIER::notifyAll(orvi::updateNotifier, m_announced);
}

void LinkPlan::settle()
{
    REQUEST request;
    request.silent = true;
    QList<QByteArray> keys { m_id };
    for (const LinkChange &change : qAsConst(m_changes)) {
        if (change.rootOfOther && !keys.contains(change.id2))
            keys.append(change.id2);
    }
    QHash<QByteArray, QVariantList> from;
    QHash<QByteArray, QVariantList> to;
    QString reason;
    if (!readRowsByKey(request, linksFromMe, { m_id }, false, &from, &reason)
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
        now.append({ link.linkId, link.linkRev, m_id, link.other });
    for (const QByteArray &key : qAsConst(keys)) {
        for (const StoredLink &link : storedLinks(to.value(key), false))
            now.append({ link.linkId, link.linkRev, link.other, key });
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

} // namespace IoorviPrivate
