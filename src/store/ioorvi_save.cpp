#include "store/ioorvi.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/updatenotifier.h"
#include "database/usercache.h"
#include "database/visibleread.h"
#include "store/document_changes.h"
#include "store/document_plugins.h"
#include "store/ioorvi_p.h"
#include "store/linkplan.h"
#include "store/logging.h"
#include "store/relationlists.h"

#include <QSet>

#include <algorithm>
#include <optional>

using namespace IoorviPrivate;

namespace {

// removed: links to id that this save has just deleted, which the read of
// its parents must no longer show.
Written ensureRoot(const QByteArray &id, const QByteArray &doctype, UuidPool &ids,
    const WrittenRevisions &removed = WrittenRevisions())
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
    rowsOf(VISIBLE_READ::get(request, linksToMe, keyQuery(id, true), removed), &rows);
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
        run.problems.append({ LinkProblem::NotRead, QByteArray(), otherDoctype, reasonOf(request, answer) });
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
        run.onlyAccepted = run.onlyAccepted || link.onlyAccepted;
        if (link.done) {
            run.written.append(qMakePair(link.id, link.rev));
            if (!documentIsId1)
                ++run.parentsWritten;
            continue;
        }
        creationFailed = true;
        run.problems.append({ LinkProblem::NotWritten, other, otherDoctype, link.reason });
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
            run.problems.append({ LinkProblem::NotRemoved, other, otherDoctype,
                IOORVI::tr("kept until the new link is written") });
            continue;
        }
        const QVariantMap link = request.get(r.value(QStringLiteral("id")).toByteArray());
        const QByteArray linkId = link.value(QStringLiteral("_id")).toByteArray();
        const QByteArray linkRev = link.value(QStringLiteral("_rev")).toByteArray();
        if (linkId.isEmpty() || linkRev.isEmpty()) {
            // Gone meanwhile is as good as removed.
            if (link.value(QStringLiteral("error")).toString() != QLatin1String("not_found"))
                run.problems.append(
                    { LinkProblem::NotRemoved, other, otherDoctype, reasonOf(request, link) });
            continue;
        }
        const Written removal = removeChecked(request, linkId, linkRev);
        run.onlyAccepted = run.onlyAccepted || removal.onlyAccepted;
        if (!removal.done) {
            run.problems.append({ LinkProblem::NotRemoved, other, otherDoctype, removal.reason });
            continue;
        }
        const QByteArray end = documentIsId1 ? link.value(QStringLiteral("id2")).toByteArray()
                                             : link.value(QStringLiteral("id1")).toByteArray();
        const QByteArray endDoctype = documentIsId1 ? link.value(QStringLiteral("doctype2")).toByteArray()
                                                    : link.value(QStringLiteral("doctype1")).toByteArray();
        const Written root = ensureRoot(end, endDoctype, run.ids, { { linkId, QByteArray(), true } });
        run.onlyAccepted = run.onlyAccepted || root.onlyAccepted;
        if (!root.done)
            run.problems.append({ LinkProblem::NotUnderRoot, end, endDoctype, root.reason });
    }

    UPDATE_NOTIFIER::notifyAll(orvi::updateNotifier, announced);
}

// The parent a "parentid" stands for, climbing the project tree (see
// SaveParent).

SaveParent climbToParent(const QByteArray &given, const QByteArray &givenDoctype, const QByteArray &doctype)
{
    SaveParent parent { true, given, givenDoctype, QString() };
    QByteArray previous;
    int passes = 0;
    while (!DOCUMENT_PLUGINS::keepsOnSave(parent.doctype, doctype)) {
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
        run.problems.append(
            { LinkProblem::NotWritten, parent.id, parent.doctype, reasonOf(request, answer) });
        run.parentFailed = true;
        return;
    }
    for (const QVariant &row : qAsConst(rows)) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        if (value.value(QStringLiteral("docid")).toByteArray() == parent.id)
            return;
    }
    const Written link = writeLink(request, run.ids, parent.id, parent.doctype, id, doctype);
    run.onlyAccepted = run.onlyAccepted || link.onlyAccepted;
    if (link.done) {
        run.written.append(qMakePair(link.id, link.rev));
        ++run.parentsWritten;
        return;
    }
    run.problems.append({ LinkProblem::NotWritten, parent.id, parent.doctype, link.reason });
    run.parentFailed = true;
}

// Whether a file of doc goes as bytes after the JSON of a PUT (REQUEST::put),
// which "_bulk_docs" cannot carry.
bool withFollowingFiles(const QVariantMap &doc)
{
    const QVariantMap files = doc.value(QStringLiteral("_attachments")).toMap();
    for (const QVariant &file : files) {
        if (file.toMap().value(QStringLiteral("follows")).toBool())
            return true;
    }
    return false;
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
        return IOORVI::tr("- the link to %1 was not written: %2")
            .arg(displayName(problem.other), problem.reason);
    case LinkProblem::NotRemoved:
        return IOORVI::tr("- the link to %1 was not removed: %2")
            .arg(displayName(problem.other), problem.reason);
    case LinkProblem::NotRead:
        return IOORVI::tr("- the links to documents of the type \"%1\" could not be read: %2")
            .arg(QString::fromUtf8(problem.otherDoctype), problem.reason);
    case LinkProblem::NotUnderRoot:
        return IOORVI::tr("- %1 lost its last parent and could not be put at the top of the project tree: %2")
            .arg(displayName(problem.other), problem.reason);
    }
    return QString();
}

// One call of IOORVI::save, in its steps. A step that stops the save gives
// the answer that says why, and the steps after it do not run.
class DocumentSave
{
public:
    DocumentSave(const QVariantMap &doc, IOORVI::Tell tell);
    IOORVI::Saved run(const IOORVI::Saved &earlier, const QList<QByteArray> &dropped);

private:
    using Stop = std::optional<IOORVI::Saved>;

    void takeTransientKeys();
    Stop findParent();
    Stop fixId();
    const SaveParent *givenParent() const { return m_givenParent.isEmpty() ? nullptr : &m_parent; }
    Stop planLinks(const QList<QByteArray> &dropped);
    Stop writeDocument(const IOORVI::Saved &earlier);
    void markSave();
    Stop takeBackUnplaced();
    void reloadUserCache();
    IOORVI::Saved outcome();
    // The answer of a save that did not finish.
    IOORVI::Saved unfinished(const QByteArray &rev, const QString &error, const QString &reason,
        const QString &title, const QString &message) const;
    // Every save that does not finish ends here: the user hears why when
    // the caller asked for that.
    IOORVI::Saved told(const IOORVI::Saved &saved) const;

    IOORVI::Tell m_tell;
    QVariantMap m_copy;
    REQUEST m_request;
    QByteArray m_id;
    QString m_doctype;
    QByteArray m_ownDoctype;
    bool m_withLists = false;
    ListWants m_lists;
    QByteArray m_givenParent;
    QByteArray m_givenParentDoctype;
    QString m_name;
    QString m_notSaved;
    SaveParent m_parent;
    SaveRun m_run;
    bool m_fresh = false;
    std::optional<LinkPlan> m_links;
    bool m_linksRead = true;
    QString m_linksUnread; // why they could not be read
    bool m_isNew = false;
    QByteArray m_rev;
    bool m_linksWritten = false;
    bool m_onlyAccepted = false; // the document's own write
    // Lives as long as the save: only a save cut short leaves it.
    std::optional<SaveMark> m_mark;
};

DocumentSave::DocumentSave(const QVariantMap &doc, IOORVI::Tell tell) : m_tell(tell), m_copy(doc)
{
    m_request.silent = true;
    m_id = m_copy.value(QStringLiteral("_id")).toByteArray();
}

IOORVI::Saved DocumentSave::run(const IOORVI::Saved &earlier, const QList<QByteArray> &dropped)
{
    if (m_id == rootId) {
        IOORVI::Saved refused;
        refused.error = QStringLiteral("forbidden");
        refused.reason = IOORVI::tr("The document \"root\" is not written by the document store");
        return refused;
    }
    takeTransientKeys();
    if (Stop stop = findParent())
        return *stop;
    if (Stop stop = fixId())
        return *stop;
    m_links.emplace(m_id, m_ownDoctype);
    // A stored document's links are read beside its write; a new one's
    // first, as the document may go with them.
    const bool readBeside = m_withLists && !m_copy.value(QStringLiteral("_rev")).toByteArray().isEmpty();
    if (readBeside)
        m_links->readAhead(m_lists, givenParent(), m_fresh, dropped);
    else if (Stop stop = planLinks(dropped))
        return *stop;
    if (Stop stop = writeDocument(earlier))
        return *stop;
    if (readBeside) {
        if (Stop stop = planLinks(dropped))
            return *stop;
    }
    if (m_withLists && !m_linksWritten && m_linksRead)
        m_links->carryOut(m_run);
    if (Stop stop = takeBackUnplaced())
        return *stop;
    reloadUserCache();
    // The document itself is stored: every view may show it now.
    DOCUMENT_CHANGES::announceSaved(m_id, m_rev, m_ownDoctype);
    return outcome();
}

// The transient keys come out before the write so that they are not
// stored; a list whose key is absent stays as it is.
void DocumentSave::takeTransientKeys()
{
    m_doctype = m_copy.value(QStringLiteral("doctype")).toString();
    m_ownDoctype = m_doctype.toUtf8();
    m_withLists = RELATION_LISTS::hasLists(m_doctype);
    if (m_withLists) {
        for (const RELATION_LISTS::Entry &list : RELATION_LISTS::inSaveOrder(m_doctype)) {
            if (m_copy.contains(list.key))
                m_lists.append(qMakePair(list, m_copy.value(list.key).toList()));
            m_copy.remove(list.key);
        }
        m_givenParent = m_copy.take(QStringLiteral("parentid")).toByteArray();
        m_givenParentDoctype = m_copy.take(QStringLiteral("parentdoctype")).toByteArray();
    }
    m_name = documentName(m_copy);
    m_notSaved = IOORVI::tr("Document not saved");
}

// Where a new document goes is read before anything is written: a chain
// that cannot be read stops the save with nothing written.
DocumentSave::Stop DocumentSave::findParent()
{
    if (m_givenParent.isEmpty())
        return std::nullopt;
    m_parent = climbToParent(m_givenParent, m_givenParentDoctype, m_ownDoctype);
    if (!m_parent.ok) {
        return told(unfinished(QByteArray(), QStringLiteral("no_answer"), m_parent.reason, m_notSaved,
            IOORVI::tr("The document %1was not saved: where it belongs in the project tree could not be "
                       "read: %2")
                .arg(m_name, m_parent.reason)));
    }
    // A relation list that holds parents of that doctype takes the parent
    // link: a later save of the same list then keeps it.
    for (auto &list : m_lists) {
        if (list.first.doctype == m_parent.doctype && !list.first.documentIsId1) {
            if (!list.second.contains(QVariant(m_parent.id))
                && !list.second.contains(QString::fromUtf8(m_parent.id)))
                list.second.append(QVariant(m_parent.id));
            m_givenParent.clear();
            break;
        }
    }
    return std::nullopt;
}

// A new document asks for its own id; its links get theirs from the server
// as they are written. An empty id is new as well: a PUT to it would
// address the database itself. The id is fixed here, for this attempt and
// the next.
DocumentSave::Stop DocumentSave::fixId()
{
    if (!m_id.isEmpty())
        return std::nullopt;
    m_id = m_run.ids.take(m_request);
    if (m_id.isEmpty()) {
        const QString reason = m_request.lastError().isEmpty()
            ? IOORVI::tr("The database server gave no new document id")
            : m_request.lastError();
        return told(unfinished(QByteArray(), QStringLiteral("no_uuid"), reason, m_notSaved,
            IOORVI::tr("The document %1was not saved: %2").arg(m_name, reason)));
    }
    m_copy.insert(QStringLiteral("_id"), QString::fromUtf8(m_id));
    // No link can name an id the server has just made.
    m_fresh = true;
    return std::nullopt;
}

// The links are read before any of them is written. A new document's are
// read before it is written too: links that cannot be read stop its save
// with nothing written. A stored document's were sent beside its write, as
// they do not depend on its content; when they cannot be read, it stands
// as saved and its links stay as they were.
DocumentSave::Stop DocumentSave::planLinks(const QList<QByteArray> &dropped)
{
    if (!m_withLists)
        return std::nullopt;
    QString reason;
    m_linksRead = m_links->plan(m_lists, givenParent(), m_fresh, dropped, &reason);
    if (m_linksRead)
        return std::nullopt;
    m_linksUnread = reason;
    if (!m_rev.isEmpty())
        return std::nullopt;
    return told(unfinished(QByteArray(), QStringLiteral("no_answer"), reason, m_notSaved,
        IOORVI::tr("The document %1was not saved: its links could not be read: %2").arg(m_name, reason)));
}

// A new document goes in one request with its links, so that a save cut
// short (the program killed, the server gone) leaves all of it or nothing;
// one with files goes alone, as their bytes follow the JSON of a PUT. A
// stored document goes first: links written before it would point at a
// revision the user never saved, and a refused one keeps its links as they
// were. An earlier attempt that stored it as it is now spares the write.
DocumentSave::Stop DocumentSave::writeDocument(const IOORVI::Saved &earlier)
{
    const QByteArray baseRev = m_copy.value(QStringLiteral("_rev")).toByteArray();
    m_isNew = baseRev.isEmpty();
    if (!earlier.rev.isEmpty() && baseRev == earlier.rev
        && sameDocument(earlier.document, m_copy, { QStringLiteral("mtime") })) {
        m_rev = earlier.rev;
        m_copy.insert(QStringLiteral("_rev"), QString::fromUtf8(m_rev));
        return std::nullopt;
    }
    QList<QVariantMap> sentBefore;
    if (!earlier.document.isEmpty())
        sentBefore.append(earlier.document);
    const bool together = m_isNew && m_withLists && m_links->changesLinks() && !withFollowingFiles(m_copy);
    if (m_isNew && m_withLists && m_links->changesLinks() && !together)
        markSave();
    Written put = together ? m_links->carryOutWith(m_copy, sentBefore, m_run)
                           : putChecked(m_request, m_copy, QueryItems(), sentBefore);
    m_linksWritten = together && put.done;
    if (put.done && put.byEarlier && !sameDocument(earlier.document, m_copy, { QStringLiteral("mtime") })) {
        // What the earlier attempt sent is stored; the edits made since go
        // on top of it.
        QVariantMap next = m_copy;
        next.insert(QStringLiteral("_rev"), QString::fromUtf8(put.rev));
        put = putChecked(m_request, next);
    }
    if (!put.done) {
        if (put.conflict && !put.current.isEmpty()
            && put.current.value(QStringLiteral("_rev")).toByteArray() != baseRev) {
            IOORVI::Saved changed = unfinished(QByteArray(), QStringLiteral("conflict"), put.reason,
                IOORVI::tr("Document changed elsewhere"),
                IOORVI::tr("The document %1was changed by somebody else after it was read, so these "
                           "changes were not saved (%2).")
                    .arg(m_name, put.reason));
            changed.changedElsewhere = true;
            return told(changed);
        }
        return told(unfinished(QByteArray(), put.error, put.reason, m_notSaved,
            IOORVI::tr("The document %1was not saved: %2").arg(m_name, put.reason)));
    }
    m_rev = put.rev;
    m_onlyAccepted = m_onlyAccepted || put.onlyAccepted;
    m_copy.insert(QStringLiteral("_rev"), QString::fromUtf8(m_rev));
    return std::nullopt;
}

// A new document whose files follow its JSON is written alone, and its
// links after it: a kill between them would leave it stored outside the
// project tree, without its relations. The mark says what the next start
// completes.
void DocumentSave::markSave()
{
    QVariantMap lists;
    for (const auto &list : qAsConst(m_lists)) {
        QStringList ids;
        for (const QVariant &other : list.second)
            ids.append(other.toString());
        lists.insert(list.first.key, ids);
    }
    QVariantMap save { { QStringLiteral("id"), QString::fromUtf8(m_id) },
        { QStringLiteral("name"), nameIn(m_copy) }, { QStringLiteral("lists"), lists } };
    if (!m_givenParent.isEmpty()) {
        save.insert(QStringLiteral("parentid"), QString::fromUtf8(m_givenParent));
        save.insert(QStringLiteral("parentdoctype"), QString::fromUtf8(m_givenParentDoctype));
    }
    m_mark.emplace(save);
}

// A new document that found no place in the tree goes again, with the
// links it got: the save then leaves nothing behind, and the next one
// writes it all under the same id.
DocumentSave::Stop DocumentSave::takeBackUnplaced()
{
    if (!m_isNew || !m_run.parentFailed || m_run.parentsWritten != 0 || m_run.problems.isEmpty())
        return std::nullopt;
    bool undone = true;
    WrittenRevisions removed;
    for (int i = m_run.written.size() - 1; i >= 0; --i) {
        const bool done
            = removeChecked(m_request, m_run.written.at(i).first, m_run.written.at(i).second).done;
        if (done)
            removed.append({ m_run.written.at(i).first, QByteArray(), true });
        undone = done && undone;
    }
    undone = undone && removeChecked(m_request, m_id, m_rev).done;
    if (undone) {
        const LinkProblem &first = m_run.problems.first();
        m_copy.remove(QStringLiteral("_rev"));
        return told(unfinished(QByteArray(), QStringLiteral("not_placed"), first.reason, m_notSaved,
            IOORVI::tr("The document %1was not saved, because it could not be placed in the project "
                       "tree:\n\n%2")
                .arg(m_name, problemLine(first))));
    }
    // What could not be taken back stays findable under the root.
    ensureRoot(m_id, m_ownDoctype, m_run.ids, removed);
    return std::nullopt;
}

// The user cache holds the current user's person and the zones of its user
// documents: a user document may give or take them, of the persons only the
// current user's own changes what it holds.
void DocumentSave::reloadUserCache()
{
    if (orvi::userCache
        && (m_doctype == QLatin1String("user")
            || (m_doctype == QLatin1String("person")
                && (m_id == orvi::userCache->owner
                    || m_id == MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray()))))
        orvi::userCache->reloadAfter(m_copy);
}

IOORVI::Saved DocumentSave::outcome()
{
    const bool onlyAccepted = m_onlyAccepted || m_run.onlyAccepted;
    const QString notConfirmed
        = onlyAccepted ? QStringLiteral("\n\n") + IOORVI::notConfirmedText() : QString();
    const QString title = IOORVI::tr("Document saved without all its links");
    if (!m_linksRead) {
        IOORVI::Saved saved = unfinished(m_rev, QStringLiteral("links_missing"), m_linksUnread, title,
            IOORVI::tr("The document %1was saved, but its links could not be read, so none of them was "
                       "changed: %2\n\nSaving it again writes what is missing.")
                    .arg(m_name, m_linksUnread)
                + notConfirmed);
        saved.onlyAccepted = onlyAccepted;
        return told(saved);
    }
    if (!m_run.problems.isEmpty()) {
        QStringList lines;
        for (const LinkProblem &problem : qAsConst(m_run.problems))
            lines.append(problemLine(problem));
        IOORVI::Saved saved
            = unfinished(m_rev, QStringLiteral("links_missing"), m_run.problems.first().reason, title,
                IOORVI::tr("The document %1was saved, but not all of its links:\n\n%2\n\nSaving it again "
                           "writes what is missing.")
                        .arg(m_name, lines.join(QLatin1Char('\n')))
                    + notConfirmed);
        saved.onlyAccepted = onlyAccepted;
        return told(saved);
    }
    IOORVI::Saved saved;
    saved.ok = true;
    saved.id = m_id;
    saved.rev = m_rev;
    if (!onlyAccepted)
        return saved;
    saved.onlyAccepted = true;
    saved.title = IOORVI::tr("Saved, not confirmed by the server");
    const QString name = m_name.isEmpty() ? QString::fromUtf8(m_id) + QLatin1Char(' ') : m_name;
    saved.message = IOORVI::tr("The document %1was saved.").arg(name) + notConfirmed;
    return told(saved);
}

} // namespace

QString IOORVI::notConfirmedText()
{
    return IOORVI::tr("The database server has only accepted it (its answer was 202 Accepted): it has not "
                      "confirmed that it keeps the document on as many of its copies as it promises, so a "
                      "failure of the server that holds it now may still lose it. Once all the servers of "
                      "the database run again, open the document and check that it is as saved; saving it "
                      "again then confirms it.");
}

namespace {

IOORVI::Saved DocumentSave::unfinished(const QByteArray &rev, const QString &error, const QString &reason,
    const QString &title, const QString &message) const
{
    IOORVI::Saved saved;
    saved.error = error;
    saved.reason = reason;
    saved.id = m_id;
    saved.rev = rev;
    saved.document = m_copy;
    saved.title = title;
    saved.message = message;
    return saved;
}

IOORVI::Saved DocumentSave::told(const IOORVI::Saved &saved) const
{
    if (m_tell == IOORVI::Tell::User)
        MESSAGE::show(MESSAGE::plain(saved.title, saved.message));
    return saved;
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
    const SaveParent parent
        = climbToParent(given, doc.value(QStringLiteral("parentdoctype")).toByteArray(), doctype);
    doc.remove(QStringLiteral("parentid"));
    doc.remove(QStringLiteral("parentdoctype"));
    if (id.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(
            QStringLiteral(
                "Document type project-project: id1 or id2 is empty:\n\n%1\n\n%2\n\nApplication bug.")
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

QVariantMap IOORVI::Saved::answer() const
{
    QVariantMap answer;
    if (ok) {
        answer.insert(QStringLiteral("ok"), true);
        answer.insert(QStringLiteral("id"), QString::fromUtf8(id));
        answer.insert(QStringLiteral("rev"), QString::fromUtf8(rev));
        if (onlyAccepted) {
            answer.insert(QStringLiteral("only_accepted"), true);
            answer.insert(QStringLiteral("title"), title);
            answer.insert(QStringLiteral("message"), message);
        }
        return answer;
    }
    answer = errorAnswer(error, reason);
    if (title.isEmpty())
        return answer;
    answer.insert(QStringLiteral("id"), QString::fromUtf8(id));
    if (!rev.isEmpty())
        answer.insert(QStringLiteral("rev"), QString::fromUtf8(rev));
    answer.insert(QStringLiteral("document"), document);
    answer.insert(QStringLiteral("title"), title);
    answer.insert(QStringLiteral("message"), message);
    if (changedElsewhere)
        answer.insert(QStringLiteral("changed_elsewhere"), true);
    if (onlyAccepted)
        answer.insert(QStringLiteral("only_accepted"), true);
    return answer;
}

IOORVI::Saved IOORVI::Saved::fromAnswer(const QVariantMap &answer)
{
    Saved saved;
    saved.ok = answer.value(QStringLiteral("ok")).toBool();
    saved.id = answer.value(QStringLiteral("id")).toByteArray();
    saved.rev = answer.value(QStringLiteral("rev")).toByteArray();
    saved.error = answer.value(QStringLiteral("error")).toString();
    saved.reason = answer.value(QStringLiteral("reason")).toString();
    saved.title = answer.value(QStringLiteral("title")).toString();
    saved.message = answer.value(QStringLiteral("message")).toString();
    saved.document = answer.value(QStringLiteral("document")).toMap();
    saved.changedElsewhere = answer.value(QStringLiteral("changed_elsewhere")).toBool();
    saved.onlyAccepted = answer.value(QStringLiteral("only_accepted")).toBool();
    return saved;
}

IOORVI::Saved IOORVI::saveDocument(
    const QVariantMap &doc, Tell tell, const Saved &earlier, const QList<QByteArray> &dropped)
{
    DocumentSave save(doc, tell);
    return save.run(earlier, dropped);
}

IOORVI::Saved IOORVI::saveDocument(const QVariantMap &doc, Tell tell)
{
    return saveDocument(doc, tell, Saved());
}

QVariantMap IOORVI::save(
    const QVariantMap &doc, Tell tell, const QVariantMap &earlier, const QList<QByteArray> &dropped)
{
    return saveDocument(doc, tell, Saved::fromAnswer(earlier), dropped).answer();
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

IOORVI::Placed IOORVI::ensureRootLink(
    const QByteArray &id, const QByteArray &doctype, const WrittenRevisions &removed)
{
    UuidPool ids;
    const Written written = ensureRoot(id, doctype, ids, removed);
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
