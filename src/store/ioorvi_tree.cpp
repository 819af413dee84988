#include "store/ioorvi.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/request.h"
#include "database/updatenotifier.h"
#include "store/ioorvi_p.h"

using namespace IoorviPrivate;

namespace {

struct Parent
{
    QByteArray id;
    QByteArray doctype;
};

// Which doctypes may hold a placed document in the project tree.
bool holds(const QByteArray &holder, const QByteArray &placed)
{
    if (holder == "project")
        return true;
    if (placed == "person")
        return holder == "company";
    if (placed == "note" || placed == "event")
        return holder == "company" || holder == "person";
    if (placed == "task")
        return holder == "person";
    return false;
}

// Climbs from the drop target through first parents to the nearest document
// that may hold the placed one; "root" when the chain ends, loops on itself
// or runs longer than 34 documents.
Parent chooseParent(const QByteArray &doctype, const QByteArray &targetId, const QByteArray &targetDoctype)
{
    const Parent root { rootId, QByteArrayLiteral("project") };
    Parent current { targetId, targetDoctype };
    QByteArray previous;
    for (int steps = 0;; ++steps) {
        if (holds(current.doctype, doctype))
            return current;
        REQUEST request;
        QVariantList rows;
        rowsOf(request.get(linksToMe, keyQuery(current.id)), &rows);
        if (rows.isEmpty())
            return root;
        const QByteArray next = rows.first()
                                    .toMap()
                                    .value(QStringLiteral("value"))
                                    .toMap()
                                    .value(QStringLiteral("docid"))
                                    .toByteArray();
        if (next == previous || steps == 34)
            return root;
        previous = next;
        REQUEST reader;
        current.id = next;
        current.doctype = reader.get(next).value(QStringLiteral("doctype")).toByteArray();
    }
}

// The parent links of id; none when the query fails, so that nothing is
// taken for an existing link or deleted.
QVariantList parentRows(REQUEST &request, const QByteArray &id)
{
    QVariantList rows;
    rowsOf(request.get(linksToMe, keyQuery(id)), &rows);
    return rows;
}

QByteArray rowParent(const QVariant &row)
{
    return row.toMap().value(QStringLiteral("value")).toMap().value(QStringLiteral("docid")).toByteArray();
}

void announce(const QByteArray &parent, const QByteArray &id)
{
    UPDATE_NOTIFIER::notify(orvi::updateNotifier, parent);
    UPDATE_NOTIFIER::notify(orvi::updateNotifier, id);
}

// Inline attachments as the server accepts them in a new document.
QVariantMap inlineAttachments(const QVariantMap &attachments)
{
    QVariantMap result;
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
        const QVariantMap source = it.value().toMap();
        QVariantMap attachment;
        attachment.insert(QStringLiteral("content_type"), source.value(QStringLiteral("content_type")));
        attachment.insert(QStringLiteral("data"), source.value(QStringLiteral("data")));
        result.insert(it.key(), attachment);
    }
    return result;
}

} // namespace

IOORVI::Placed IOORVI::link(const QByteArray &id, const QByteArray &doctype, const QByteArray &,
    const QByteArray &, const QByteArray &newParentId, const QByteArray &newParentDoctype)
{
    if (id.isEmpty() || doctype.isEmpty() || newParentId.isEmpty() || newParentDoctype.isEmpty())
        return Placed();
    const Parent parent = chooseParent(doctype, newParentId, newParentDoctype);
    const Placed placed { true, parent.id, parent.doctype, id, QString() };
    REQUEST request;
    for (const QVariant &row : parentRows(request, id)) {
        if (rowParent(row) == parent.id)
            return placed;
    }
    // Written and answered, never in batch mode: a server that answers a
    // batch write before it writes would report a refused link as placed,
    // and the next parent read would not see it yet.
    UuidPool ids;
    if (!writeLink(request, ids, parent.id, parent.doctype, id, doctype).done)
        return Placed();
    announce(parent.id, id);
    return placed;
}

IOORVI::Placed IOORVI::move(const QByteArray &id, const QByteArray &doctype, const QByteArray &oldParentId,
    const QByteArray &, const QByteArray &newParentId, const QByteArray &newParentDoctype)
{
    if (id.isEmpty() || doctype.isEmpty() || newParentId.isEmpty() || newParentDoctype.isEmpty())
        return Placed();
    const Parent parent = chooseParent(doctype, newParentId, newParentDoctype);
    // Silent: a move that fails tells the user once, below.
    REQUEST request;
    request.silent = true;
    Placed notMoved;
    notMoved.id = id;
    const auto tell = [&](const QString &text) {
        MESSAGE::show(MESSAGE::plain(tr("Document not moved"), text));
        return notMoved;
    };
    QVariantList rows;
    const QVariantMap answer = request.get(linksToMe, keyQuery(id));
    if (!rowsOf(answer, &rows)) {
        notMoved.reason = reasonOf(request, answer);
        return tell(
            tr("%1 was not moved: its parents could not be read: %2").arg(displayName(id), notMoved.reason));
    }

    // The new link is written and confirmed before the old ones go, so a
    // failure leaves the document with a parent. A move back under the old
    // parent replaces its link; a parent that holds it already is kept.
    bool linked = false;
    if (parent.id != oldParentId) {
        for (const QVariant &row : qAsConst(rows))
            linked = linked || rowParent(row) == parent.id;
    }
    Written created;
    if (!linked) {
        UuidPool ids;
        created = writeLink(request, ids, parent.id, parent.doctype, id, doctype);
        if (!created.done) {
            notMoved.reason = created.reason;
            return tell(tr("%1 was not moved: the link under %2 could not be written: %3")
                            .arg(displayName(id), displayName(parent.id), created.reason));
        }
        announce(parent.id, id);
    }

    QList<QVariantMap> removed;
    for (const QVariant &row : qAsConst(rows)) {
        if (rowParent(row) != oldParentId)
            continue;
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        const Written removal = removeChecked(request, value.value(QStringLiteral("linkid")).toByteArray(),
            value.value(QStringLiteral("linkrev")).toByteArray());
        if (removal.done) {
            removed.append(linkOfRow(id, doctype, row, true));
            UPDATE_NOTIFIER::notify(orvi::updateNotifier, oldParentId);
            continue;
        }
        // The old parent keeps the document, so the new one gives it up
        // again: a document never ends under both.
        notMoved.reason = removal.reason;
        bool back = true;
        for (const QVariantMap &link : qAsConst(removed))
            back = putChecked(request, link).done && back;
        if (created.done)
            back = removeChecked(request, created.id, created.rev).done && back;
        announce(parent.id, id);
        if (back)
            return tell(
                tr("%1 was not moved: the link under %2 could not be removed: %3\n\nIt stays where it was.")
                    .arg(displayName(id), displayName(oldParentId), removal.reason));
        return tell(
            tr("%1 was not moved: the link under %2 could not be removed: %3\n\nIt could not be taken "
               "back either and now hangs under both %2 and %4; moving it again removes the old link.")
                .arg(displayName(id), displayName(oldParentId), removal.reason, displayName(parent.id)));
    }
    return Placed { true, parent.id, parent.doctype, id, QString() };
}

IOORVI::Placed IOORVI::copy(const QByteArray &id, const QByteArray &doctype, const QByteArray &,
    const QByteArray &, const QByteArray &newParentId, const QByteArray &newParentDoctype)
{
    if (id.isEmpty() || doctype.isEmpty() || newParentId.isEmpty() || newParentDoctype.isEmpty())
        return Placed();
    const Parent parent = chooseParent(doctype, newParentId, newParentDoctype);

    REQUEST request;
    // With their content: the stubs of a plain read name data that a new
    // document does not have.
    QueryItems withAttachments;
    withAttachments.append(qMakePair(QStringLiteral("attachments"), QStringLiteral("true")));
    QVariantMap copy = request.get(id, withAttachments);
    if (!copy.contains(QStringLiteral("_id")) || copy.contains(QStringLiteral("error")))
        return Placed();

    UuidPool ids;
    ids.expect(2); // the copy and its link
    const QByteArray copyId = ids.take(request);
    if (copyId.isEmpty())
        return Placed();
    copy.insert(QStringLiteral("_id"), QString::fromUtf8(copyId));
    copy.remove(QStringLiteral("_rev"));
    const QString now = Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    copy.insert(QStringLiteral("mtime"), now);
    copy.insert(QStringLiteral("ctime"), now);
    if (copy.contains(QStringLiteral("_attachments")))
        copy.insert(QStringLiteral("_attachments"),
            inlineAttachments(copy.value(QStringLiteral("_attachments")).toMap()));

    const Written stored = putChecked(request, copy);
    if (!stored.done)
        return Placed();
    if (!writeLink(request, ids, parent.id, parent.doctype, copyId, doctype).done) {
        // A copy without its link would hang nowhere in the project tree.
        removeChecked(request, copyId, stored.rev);
        return Placed();
    }
    announce(parent.id, id);
    return Placed { true, parent.id, parent.doctype, copyId, QString() };
}
