#ifndef ORVI_STORE_LINKPLAN_H
#define ORVI_STORE_LINKPLAN_H

// The link side of a save: what IOORVI::save reads, plans and writes for the
// relation lists and the parent of its document, and how what went wrong is
// collected for the one message at the save's end. Not for use outside
// src/store.

#include "store/ioorvi_p.h"
#include "store/relationlists.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <memory>

namespace IoorviPrivate {

class ViewReadAhead;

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
    // A write of it was only accepted by the server (202), not confirmed.
    bool onlyAccepted = false;
};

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

// What a save does to the links of its document. It is planned from reads
// made before any link is written: "links-from-me" and "links-to-me" of the
// document, sent together (for a stored document beside its own write),
// which show every relation list at once (each relation view lists the
// links of one related doctype, in either direction; "project-project" and
// "project-parent" one direction each).
// The parents of the documents whose links go are read too, so that one
// left without a parent gets its root link in the same write: with the
// document's own when the caller named them, else in one more read. It is
// carried out with one "_bulk_docs" request, after the document's own write
// or, for a new document, with it; the server gives the new links their ids.
class LinkPlan
{
public:
    LinkPlan(const QByteArray &id, const QByteArray &doctype);
    LinkPlan(const LinkPlan &) = delete;
    LinkPlan &operator=(const LinkPlan &) = delete;
    ~LinkPlan();

    // Sends the reads of the document's own links without waiting for
    // them, so that they travel beside the document's write; plan(), with
    // the same arguments, collects them. A document whose id this save
    // made has no links to read.
    void readAhead(
        const ListWants &lists, const SaveParent *given, bool fresh, const QList<QByteArray> &dropped);
    // Reads the stored links (the own ones as readAhead() sent them, when it
    // did) and plans the changes: the lists, the parent link of a new
    // document that no list takes, the root link. False when the links
    // could not be read.
    bool plan(const ListWants &lists, const SaveParent *given, bool fresh, const QList<QByteArray> &dropped,
        QString *reason);
    // Writes the changes; what could not be written goes to run.
    void carryOut(SaveRun &run);
    // Whether the plan changes any link.
    bool changesLinks() const { return !m_changes.isEmpty(); }
    // Writes a new document (no revision, no attachment parts) and the
    // changes in one request, the document first, so that a request cut
    // short brings all or nothing of them. A document answered with an
    // error is settled as a PUT of it would be (alsoSent: what an earlier
    // attempt sent). When it is not stored, the links written with it go
    // again and run is left as it was; the answer says why. Otherwise as
    // carryOut().
    Written carryOutWith(const QVariantMap &doc, const QList<QVariantMap> &alsoSent, SaveRun &run);

private:
    static bool inList(
        const RELATION_LISTS::Entry &list, const QByteArray &ownDoctype, const StoredLink &link);
    void add(LinkChange change);
    // The steps of plan(), in their order.
    QList<QByteArray> droppedAhead(const QList<QByteArray> &dropped) const;
    bool readOwnLinks(QList<StoredLink> *from, QString *reason);
    bool readParentsOfChildren(REQUEST &request, const ListWants &lists, const QList<StoredLink> &from,
        const QList<QByteArray> &droppedKeys, QString *reason);
    void planList(const RELATION_LISTS::Entry &list, const QList<QByteArray> &wanted);
    void planGivenParent(const SaveParent &given);
    void planRootLinks();
    QList<StoredLink> parentsAfter(const QByteArray &id, const QList<StoredLink> &before, bool planned) const;
    // After a write without a clear answer: which changes the server holds,
    // read from the same views.
    void settle();
    QVariantMap linkFields(const LinkChange &change) const;
    // The one "_bulk_docs" of the changes, after doc when one is given;
    // the answer for doc, when one is given.
    Written write(const QVariantMap *doc, const QList<QVariantMap> &alsoSent);
    // What the changes brought, into run.
    void report(SaveRun &run);

    QByteArray m_id;
    QByteArray m_doctype;
    // The reads of readAhead(): the document's parents (with those of the
    // dropped ids) and, with lists, its children.
    bool m_sent = false;
    QList<QByteArray> m_droppedKeys;
    std::unique_ptr<ViewReadAhead> m_parentsRead;
    std::unique_ptr<ViewReadAhead> m_childrenRead;
    QList<StoredLink> m_own; // the document's links, both views
    QHash<QByteArray, QList<StoredLink>> m_parents; // "links-to-me" of the document and the others read
    QList<LinkChange> m_changes;
    QSet<QByteArray> m_announced;
    // The server answered the write of the changes 202: it only accepted
    // them (for "_bulk_docs", all of them, when any lacked its copies).
    bool m_onlyAccepted = false;
};

} // namespace IoorviPrivate

#endif
