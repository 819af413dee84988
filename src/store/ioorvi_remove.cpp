#include "store/ioorvi.h"

#include "database/message.h"
#include "database/request.h"
#include "store/document_changes.h"
#include "store/ioorvi_p.h"

#include <QHash>
#include <QSet>

using namespace IoorviPrivate;

namespace {

// A document that goes, with the links that name it.
struct Member
{
    QByteArray id;
    QByteArray rev;
    QByteArray doctype;
    QString name; // for a message
    QVariantList parents; // rows of "links-to-me"
    QVariantList children; // rows of "links-from-me"
};

QVariantMap rowValue(const QVariant &row)
{
    return row.toMap().value(QStringLiteral("value")).toMap();
}

// One removal: the reads that plan it, then the writes, each kept so that
// a failure can put the links back.
class Removal
{
public:
    Removal(const QByteArray &id, const QByteArray &rev, bool recursive)
        : m_id(id), m_rev(rev), m_recursive(recursive)
    {
        m_request.silent = true;
    }

    QVariantMap run();
    // The documents deleted, also by a removal that failed later.
    const QSet<QByteArray> &gone() const { return m_gone; }

private:
    bool readMember(Member *member);
    bool plan();
    bool relinkChildren();
    bool removeLinks();
    bool removeDocuments();
    // Puts back what the removal changed; the lines for what it could not.
    QStringList undo();
    QVariantMap failure(const QString &error, const QString &reason, const QString &what);

    QByteArray m_id;
    QByteArray m_rev;
    QByteArray m_doctype;
    bool m_recursive;
    REQUEST m_request;
    QList<Member> m_members; // the first is the document itself
    QByteArray m_projectParent;
    QList<QPair<QByteArray, QByteArray>> m_relinks; // child, its doctype
    // What was written so far.
    QList<QPair<QByteArray, QByteArray>> m_created; // link id, rev
    QList<QVariantMap> m_removed; // link documents
    QSet<QByteArray> m_gone; // documents deleted
    QStringList m_goneNames;
    QString m_error;
    QString m_reason;
    bool m_onlyAccepted = false; // a write the server only accepted (202)
};

bool Removal::readMember(Member *member)
{
    QVariantMap answer = m_request.get(linksToMe, keyQuery(member->id));
    if (!rowsOf(answer, &member->parents)) {
        m_error = QStringLiteral("no_answer");
        m_reason = reasonOf(m_request, answer);
        return false;
    }
    answer = m_request.get(linksFromMe, keyQuery(member->id));
    if (!rowsOf(answer, &member->children)) {
        m_error = QStringLiteral("no_answer");
        m_reason = reasonOf(m_request, answer);
        return false;
    }
    return true;
}

// Reads everything the removal changes before it changes anything: the
// document's links and, when recursive, the documents below it that no
// other document holds, to any depth.
bool Removal::plan()
{
    Member first;
    first.id = m_id;
    first.rev = m_rev;
    first.doctype = m_doctype;
    if (!readMember(&first))
        return false;
    m_members.append(first);

    if (!m_recursive) {
        for (const QVariant &row : qAsConst(first.parents)) {
            const QVariantMap value = rowValue(row);
            const QByteArray parent = value.value(QStringLiteral("docid")).toByteArray();
            // A link from the document to itself would make it the parent
            // of its own children after it is gone.
            if (parent != m_id
                && value.value(QStringLiteral("doctype")).toString() == QLatin1String("project")) {
                m_projectParent = parent;
                break;
            }
        }
        if (m_projectParent.isEmpty())
            m_projectParent = rootId;
        QSet<QByteArray> seen;
        for (const QVariant &row : qAsConst(first.children)) {
            const QVariantMap value = rowValue(row);
            const QByteArray child = value.value(QStringLiteral("docid")).toByteArray();
            if (child == m_id || seen.contains(child))
                continue;
            seen.insert(child);
            // A child that hangs from the new parent already keeps that
            // link: a second one would be a duplicate.
            QVariantList rows;
            const QVariantMap answer = m_request.get(linksToMe, keyQuery(child));
            if (!rowsOf(answer, &rows)) {
                m_error = QStringLiteral("no_answer");
                m_reason = reasonOf(m_request, answer);
                return false;
            }
            bool held = false;
            for (const QVariant &parentRow : qAsConst(rows))
                held = held
                    || rowValue(parentRow).value(QStringLiteral("docid")).toByteArray() == m_projectParent;
            if (!held)
                m_relinks.append(qMakePair(child, value.value(QStringLiteral("doctype")).toByteArray()));
        }
        return true;
    }

    // Children go with the document when every parent they have goes too.
    // The set grows until no child joins, so cycles end; each child is read
    // once.
    QSet<QByteArray> inSet { m_id };
    QHash<QByteArray, Member> candidates;
    bool grown = true;
    while (grown) {
        grown = false;
        for (int m = 0; m < m_members.size(); ++m) {
            const QVariantList children = m_members.at(m).children;
            for (const QVariant &row : children) {
                const QByteArray child = rowValue(row).value(QStringLiteral("docid")).toByteArray();
                if (child.isEmpty() || inSet.contains(child))
                    continue;
                if (!candidates.contains(child)) {
                    Member candidate;
                    candidate.id = child;
                    if (!readMember(&candidate))
                        return false;
                    candidates.insert(child, candidate);
                }
                Member candidate = candidates.value(child);
                bool orphan = true;
                for (const QVariant &parentRow : qAsConst(candidate.parents))
                    orphan = orphan
                        && inSet.contains(rowValue(parentRow).value(QStringLiteral("docid")).toByteArray());
                if (!orphan)
                    continue;
                const QVariantMap doc = m_request.get(child);
                inSet.insert(child);
                if (!doc.contains(QStringLiteral("doctype"))) {
                    // Not there, or not one of ours: it stays, unlinked.
                    if (doc.value(QStringLiteral("error")).toString() == QLatin1String("not_found"))
                        continue;
                    m_error = QStringLiteral("no_answer");
                    m_reason = reasonOf(m_request, doc);
                    return false;
                }
                candidate.rev = doc.value(QStringLiteral("_rev")).toByteArray();
                candidate.doctype = doc.value(QStringLiteral("doctype")).toByteArray();
                candidate.name = displayName(child, doc);
                m_members.append(candidate);
                grown = true;
            }
        }
    }
    return true;
}

// Children of a document removed alone hang from its first project parent
// (or the root) before they lose their link to it: none is ever without a
// parent.
bool Removal::relinkChildren()
{
    UuidPool ids;
    ids.expect(m_relinks.size());
    for (const auto &child : qAsConst(m_relinks)) {
        const Written link = writeLink(
            m_request, ids, m_projectParent, QByteArrayLiteral("project"), child.first, child.second);
        m_onlyAccepted = m_onlyAccepted || link.onlyAccepted;
        if (!link.done) {
            m_error = link.error.isEmpty() ? QStringLiteral("no_answer") : link.error;
            m_reason = link.reason;
            return false;
        }
        m_created.append(qMakePair(link.id, link.rev));
    }
    return true;
}

bool Removal::removeLinks()
{
    QSet<QByteArray> done;
    // Child links first, then parent links: the document keeps its place
    // until everything below it has moved.
    for (bool parentRows : { false, true }) {
        for (const Member &member : qAsConst(m_members)) {
            for (const QVariant &row : parentRows ? member.parents : member.children) {
                const QVariantMap value = rowValue(row);
                const QByteArray linkId = value.value(QStringLiteral("linkid")).toByteArray();
                if (linkId.isEmpty() || done.contains(linkId))
                    continue;
                done.insert(linkId);
                const Written removal
                    = removeChecked(m_request, linkId, value.value(QStringLiteral("linkrev")).toByteArray());
                m_onlyAccepted = m_onlyAccepted || removal.onlyAccepted;
                if (!removal.done) {
                    m_error = removal.error;
                    m_reason = removal.reason;
                    return false;
                }
                m_removed.append(linkOfRow(member.id, member.doctype, row, parentRows));
            }
        }
    }
    return true;
}

// The deepest documents first, the document itself last.
bool Removal::removeDocuments()
{
    for (int m = m_members.size() - 1; m >= 0; --m) {
        const Member &member = m_members.at(m);
        const Written removal = removeChecked(m_request, member.id, member.rev);
        m_onlyAccepted = m_onlyAccepted || removal.onlyAccepted;
        if (!removal.done) {
            m_error = removal.error;
            m_reason = removal.reason;
            return false;
        }
        m_gone.insert(member.id);
        m_goneNames.append(member.name);
    }
    return true;
}

QStringList Removal::undo()
{
    QStringList left;
    // Links to a document that is gone stay gone: they would point at
    // nothing.
    for (int i = m_removed.size() - 1; i >= 0; --i) {
        const QVariantMap &link = m_removed.at(i);
        const QByteArray id1 = link.value(QStringLiteral("id1")).toByteArray();
        const QByteArray id2 = link.value(QStringLiteral("id2")).toByteArray();
        if (m_gone.contains(id1) || m_gone.contains(id2))
            continue;
        const Written back = putChecked(m_request, link);
        if (!back.done)
            left.append(IOORVI::tr("- the link from %1 to %2 could not be put back: %3")
                            .arg(displayName(id1), displayName(id2), back.reason));
    }
    for (int i = m_created.size() - 1; i >= 0; --i) {
        const Written removal = removeChecked(m_request, m_created.at(i).first, m_created.at(i).second);
        if (!removal.done)
            left.append(IOORVI::tr("- a link written for a child could not be removed again: %1")
                            .arg(removal.reason));
    }
    return left;
}

QVariantMap Removal::failure(const QString &error, const QString &reason, const QString &what)
{
    QVariantMap answer = errorAnswer(error, reason);
    answer.insert(QStringLiteral("title"), IOORVI::tr("Document not deleted"));
    answer.insert(QStringLiteral("message"), what);
    return answer;
}

QVariantMap Removal::run()
{
    // Past the document cache: a revision it keeps may be older than the
    // caller's.
    m_request.caching = false;
    const QVariantMap doc = m_request.get(m_id);
    if (!doc.contains(QStringLiteral("doctype"))) {
        // Nothing was deleted: without an answer, or for a document that is
        // none of ours, that is a failure too, never the empty success map.
        QVariantMap answer;
        if (doc.contains(QStringLiteral("error")))
            answer = errorAnswer(doc.value(QStringLiteral("error")).toString(),
                doc.value(QStringLiteral("reason")).toString());
        else if (doc.isEmpty() || doc.contains(QStringLiteral("hostname")))
            answer = errorAnswer(QStringLiteral("no_answer"), reasonOf(m_request, doc));
        else
            answer
                = errorAnswer(QStringLiteral("no_doctype"), IOORVI::tr("The document has no document type"));
        const QString reason = answer.value(QStringLiteral("reason")).toString();
        return failure(answer.value(QStringLiteral("error")).toString(), reason,
            IOORVI::tr("The document %1 was not deleted: %2")
                .arg(QString::fromUtf8(m_id),
                    reason.isEmpty() ? answer.value(QStringLiteral("error")).toString() : reason));
    }
    m_doctype = doc.value(QStringLiteral("doctype")).toByteArray();
    const QString name = displayName(m_id, doc);
    // A document changed since the caller read it would refuse its
    // deletion at the end: nothing is touched.
    if (doc.value(QStringLiteral("_rev")).toByteArray() != m_rev) {
        const QString reason = IOORVI::tr("the document was changed after it was read");
        return failure(QStringLiteral("conflict"), reason,
            IOORVI::tr("The document %1 was not deleted: %2. Open it again to see the changes.")
                .arg(name, reason));
    }

    if (!plan()) {
        return failure(m_error, m_reason,
            IOORVI::tr("The document %1 was not deleted: its links could not be read: %2")
                .arg(name, m_reason));
    }
    if (relinkChildren() && removeLinks() && removeDocuments()) {
        if (!m_onlyAccepted)
            return QVariantMap();
        const MESSAGE told = IOORVI::removalsNotConfirmed({ name });
        QVariantMap answer;
        answer.insert(QStringLiteral("only_accepted"), true);
        answer.insert(QStringLiteral("title"), told.title());
        answer.insert(QStringLiteral("message"), told.text());
        return answer;
    }

    const QStringList left = undo();
    QString text = IOORVI::tr("The document %1 was not deleted: %2").arg(name, m_reason);
    if (!m_gone.isEmpty()) {
        QStringList names = m_goneNames;
        names.sort();
        text += IOORVI::tr("\n\nOf the documents below it, these were deleted: %1")
                    .arg(names.join(QStringLiteral(", ")));
    }
    if (left.isEmpty())
        text += IOORVI::tr("\n\nIts links are as they were.");
    else
        text += IOORVI::tr(
            "\n\nNot everything could be put back:\n%1\n\nDeleting it again removes what is left.")
                    .arg(left.join(QLatin1Char('\n')));
    return failure(m_error, m_reason, text);
}

} // namespace

QVariantMap IOORVI::remove(const QByteArray &id, const QByteArray &rev, bool recursive, Tell tell)
{
    if (id.isEmpty())
        return errorAnswer(QStringLiteral("bad_request"), tr("The document id is empty"));
    Removal removal(id, rev, recursive);
    const QVariantMap answer = removal.run();
    for (const QByteArray &gone : removal.gone())
        DOCUMENT_CHANGES::announceRemoved(gone);
    if (!answer.isEmpty() && tell == Tell::User)
        MESSAGE::show(MESSAGE::plain(answer.value(QStringLiteral("title")).toString(),
            answer.value(QStringLiteral("message")).toString()));
    return answer;
}

MESSAGE IOORVI::removalsNotConfirmed(const QStringList &names)
{
    const QString title = tr("Deleted, not confirmed by the server");
    const QString why
        = tr("The database server has only accepted the deletion (its answer was 202 Accepted): "
             "it has not confirmed it on as many of its copies as it promises, so what was "
             "deleted may come back if the server that holds the deletion fails. Once all the "
             "servers of the database run again, check that it is gone.");
    if (names.size() == 1)
        return MESSAGE::plain(
            title, tr("The document %1 was deleted.").arg(names.first()) + QStringLiteral("\n\n") + why);
    return MESSAGE::plain(title,
        tr("These documents were deleted:\n\n%1").arg(names.join(QLatin1Char('\n'))) + QStringLiteral("\n\n")
            + why);
}
