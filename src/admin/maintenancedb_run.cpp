// The maintenance run of MAINTENANCEDB: repairs the relation structure of
// the chosen database, then compacts it.
//
// Every view is read (in pages by key) before anything is deleted, and a
// view that cannot be read stops the run: a missing page must never make
// documents look gone. A link end that the views do not know is deleted
// only after the server said that it was deleted (or is no document of the
// program): an end that the database never held may be one that a
// replication still brings, so its link stays and the run tells how many
// stayed. Every write uses the credentials that passed the access check.

#include "admin/maintenancedb.h"

#include "admin/partner_url.h"
#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "store/document_plugins.h"
#include "ui_maintenancedb.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

const QByteArray rootId = QByteArrayLiteral("root");

QByteArray bytes(const QVariant &value)
{
    return value.toString().toUtf8();
}

} // namespace

// Runs the whole maintenance: access check, repair(), then compaction of the database and of the
// view index, then cleanup. The controls are locked first because wait() lets user input through.
// After a completed run the dialog closes; after a stopped one stopRun() frees only the cancel
// button.
void MAINTENANCEDB::ok()
{
    ui->f_ok->setEnabled(false);
    ui->f_cancel->setEnabled(false);
    ui->f_database->setEnabled(false);
    ui->f_recreate->setEnabled(false);
    REQUEST::setCacheOn(false);
    cacheSwitchedOff = true;

    const QVariantMap entry = currentEntry();
    REQUEST request;
    connectTo(&request, entry);
    // The request keeps whichever credentials pass, and all later steps use this same request.
    if (!request.checkAccess(REQUEST::AccessDbAdmin)) {
        request.user = entry.value(QStringLiteral("srvadmuser")).toString();
        request.password = PARTNER_URL::entryPassword(entry, QStringLiteral("srvadmpassword"));
        if (!request.checkAccess(REQUEST::AccessDbAdmin)) {
            stopRun(tr("You have not rights to maintenance the database."));
            return;
        }
    }
    // stopRun() has already shown the reason and switched the cache on again.
    if (!repair(&request))
        return;
    if (m_unknownEnds > 0)
        MESSAGE::show(MESSAGE::plain(tr("Links kept"),
            tr("%n link(s) point at documents that this database has never held, perhaps not yet "
               "replicated; they were kept. A later maintenance removes them once those documents are "
               "known deleted.",
                nullptr, m_unknownEnds)));
    // repair() leaves run at null, and compact() works through it. It points at a local object, so
    // it is reset below before this method returns.
    run = &request;
    compact(QByteArrayLiteral("_compact"), QByteArray(), false);
    ui->f_compact_database->setEnabled(false);
    compact(QByteArrayLiteral("_compact/lists"), QByteArrayLiteral("_design/lists/_info"), true);
    ui->f_compact_views->setEnabled(false);
    // Has CouchDB remove index files that no design document uses any more; unlike the
    // compactions, its end is not polled.
    request.post(QByteArrayLiteral("_view_cleanup"), QVariantMap());
    ui->f_cleanup_views->setEnabled(false);
    run = nullptr;

    wait(pollInterval);
    accept();
    emit finished();
    // Slots connected directly to finished() have run by now, still with the cache off.
    REQUEST::setCacheOn(true);
    cacheSwitchedOff = false;
}

// The order of the steps matters. The root comes first because orphans are hung under it, both
// views are read before the first deletion, and the links that survive the dangling check decide
// which documents are orphans. Duplicates go last, from that same list of surviving links.
bool MAINTENANCEDB::repair(REQUEST *request)
{
    run = request;
    m_unknownEnds = 0;
    restoreRoot();

    QList<QVariantMap> documents;
    QList<QVariantMap> linkRows;
    if (!readView(QByteArrayLiteral("all-documents"), &documents)
        || !readView(QByteArrayLiteral("all-links"), &linkRows)) {
        run = nullptr;
        return false;
    }
    const QList<Link> links = removeDanglingLinks(documents, linkRows);
    linkRows.clear();
    linkOrphans(documents, links);
    documents.clear();
    ui->f_check_orphans->setEnabled(false);
    removeDuplicates(links);
    ui->f_remove_duplicates->setEnabled(false);
    // An empty range turns the bar into a busy indicator, since the length of the compaction that
    // follows is not known.
    ui->f_progressbar->setRange(0, 0);
    run = nullptr;
    return true;
}

// Ends a run early. It does not touch the run pointer; repair() resets that itself after a failed
// read.
void MAINTENANCEDB::stopRun(const QString &reason)
{
    ui->f_access_message->setText(reason);
    ui->f_cancel->setEnabled(true);
    REQUEST::setCacheOn(true);
    cacheSwitchedOff = false;
}

void MAINTENANCEDB::restoreRoot()
{
    const QVariantMap root = run->get(rootId);
    // Only a clear "not_found" leads to a write. An existing root, a refusal or a missing answer
    // leaves things as they are.
    if (root.value(QStringLiteral("error")).toString() != QLatin1String("not_found"))
        return;
    // Deleted or never made: written anew without the old fields. A server
    // that wants the deleted revision continued is given its leaf.
    QVariantMap doc { { QStringLiteral("_id"), QString::fromLatin1(rootId) },
        { QStringLiteral("doctype"), QStringLiteral("project") },
        { QStringLiteral("description"), QStringLiteral("Root") } };
    const QVariantMap answer = run->put(doc);
    if (answer.value(QStringLiteral("error")).toString() != QLatin1String("conflict"))
        return;
    // With "open_revs" the server answers with an array instead of an object, so the leaves are
    // parsed from the raw body and the returned map is ignored.
    run->get(rootId,
        { qMakePair(QStringLiteral("revs"), QStringLiteral("true")),
            qMakePair(QStringLiteral("open_revs"), QStringLiteral("all")) });
    bool parsed = false;
    const QVariantList leaves = Json::parse(run->body, &parsed).toList();
    for (const QVariant &item : leaves) {
        const QVariantMap leaf = item.toMap().value(QStringLiteral("ok")).toMap();
        // Only a deleted leaf is continued; a live one would mean that the root exists after all
        // and must not be overwritten.
        if (leaf.value(QStringLiteral("_deleted")).toBool() && leaf.contains(QStringLiteral("_rev"))) {
            doc.insert(QStringLiteral("_rev"), leaf.value(QStringLiteral("_rev")));
            run->put(doc);
            return;
        }
    }
}

// Appends all rows of the view to rows, page by page. Each request asks for one row more than a
// page, and the key of that extra row starts the next page. With a page size of 5000, a view of
// 12000 rows comes in answers of 5001, 5001 and 2000 rows. This relies on each row having its own
// key, as with document ids; rows sharing a key across a page border would be read twice.
bool MAINTENANCEDB::readView(const QByteArray &view, QList<QVariantMap> *rows)
{
    const QByteArray path = QByteArrayLiteral("_design/lists/_view/") + view;
    QByteArray start;
    for (;;) {
        QueryItems query;
        if (!start.isEmpty())
            query.append(qMakePair(
                QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(QString::fromUtf8(start)))));
        query.append(qMakePair(QStringLiteral("limit"), QString::number(pageSize + 1)));
        const QVariantMap answer = run->get(path, query);
        if (!answer.contains(QStringLiteral("rows"))) {
            QString why = answer.value(QStringLiteral("error")).toString();
            if (answer.contains(QStringLiteral("reason")))
                why += QStringLiteral(": ") + answer.value(QStringLiteral("reason")).toString();
            if (why.isEmpty())
                why = tr("no answer from the server");
            stopRun(
                tr("The maintenance stopped before changing anything: the view %1 could not be read (%2).")
                    .arg(QString::fromUtf8(view), why));
            return false;
        }
        const QVariantList page = answer.value(QStringLiteral("rows")).toList();
        // Stays empty unless the page brings the extra row, and an empty start ends the loop.
        start.clear();
        for (int i = 0; i < page.size(); ++i) {
            const QVariantMap row = page.at(i).toMap();
            // The extra row is not appended here, because it comes again as the first row of the
            // next page.
            if (i == pageSize) {
                start = bytes(row.value(QStringLiteral("key")));
                break;
            }
            rows->append(row);
        }
        if (start.isEmpty())
            return true;
    }
}

// Whether the database holds id's tombstone, as "_all_docs" tells it
// (where a server's GET of a deleted document does not say "deleted").
bool MAINTENANCEDB::knownDeleted(const QByteArray &id)
{
    const QVariantMap answer = run->get(QByteArrayLiteral("_all_docs"),
        { qMakePair(QStringLiteral("keys"),
            QString::fromUtf8(REQUEST::json(QVariantList { QString::fromUtf8(id) }))) });
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    // An id that was never held also gets a row, but with an error and no value, so it reads as
    // false, as does a failed request.
    return rows.size() == 1
        && rows.first()
               .toMap()
               .value(QStringLiteral("value"))
               .toMap()
               .value(QStringLiteral("deleted"))
               .toBool();
}

// Deletes links with an end that is gone and returns the others for the steps that follow. A link
// is judged by its two ends: There and Unknown keep it, one Gone is enough to remove it.
QList<MAINTENANCEDB::Link> MAINTENANCEDB::removeDanglingLinks(
    const QList<QVariantMap> &documents, const QList<QVariantMap> &rows)
{
    QSet<QByteArray> known;
    known.reserve(documents.size());
    for (const QVariantMap &row : documents)
        known.insert(bytes(row.value(QStringLiteral("key"))));

    // What the server says of ends the views do not know: Gone (deleted,
    // or no document of the program), There, or Unknown (never held here,
    // or not to be told).
    enum End { There, Gone, Unknown };
    // Remembers each answer, so an end shared by many links costs the server only one inquiry.
    QHash<QByteArray, End> ends;
    const auto endOf = [&](const QByteArray &id) {
        if (known.contains(id))
            return There;
        auto it = ends.constFind(id);
        if (it != ends.constEnd())
            return *it;
        End result = Unknown;
        // An empty id would address the database itself, so it is not asked for and stays Unknown.
        if (!id.isEmpty()) {
            const QVariantMap doc = run->get(id);
            // "not_found" alone does not prove a deletion. The reason "deleted" settles it,
            // otherwise knownDeleted() is asked; any other error leaves the end Unknown, so that a
            // refusal or an outage deletes nothing.
            if (doc.value(QStringLiteral("error")).toString() == QLatin1String("not_found"))
                result = doc.value(QStringLiteral("reason")).toString() == QLatin1String("deleted")
                        || knownDeleted(id)
                    ? Gone
                    : Unknown;
            else if (doc.contains(QStringLiteral("_id")))
                result = DOCUMENT_PLUGINS::projectTreeDoctypes().contains(
                             doc.value(QStringLiteral("doctype")).toString().toUtf8())
                    ? There
                    : Gone;
        }
        ends.insert(id, result);
        return result;
    };

    QList<Link> kept;
    ui->f_progressbar->setRange(0, rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        ui->f_progressbar->setValue(i);
        const QVariantMap row = rows.at(i);
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        Link link { bytes(row.value(QStringLiteral("key"))), bytes(value.value(QStringLiteral("rev"))),
            bytes(value.value(QStringLiteral("id1"))), bytes(value.value(QStringLiteral("id2"))) };
        // Without id and revision the link could not be deleted, so such a row is passed over and
        // not counted.
        if (link.id.isEmpty() || link.rev.isEmpty())
            continue;
        const End end1 = endOf(link.id1);
        const End end2 = endOf(link.id2);
        // The root is the top of the tree, so a link that places it under something goes whatever
        // its ends are. Otherwise Unknown and Gone together remove the link, while There and
        // Unknown keep it.
        const bool remove = link.id2 == rootId || end1 == Gone || end2 == Gone;
        if (remove) {
            // The removed link is missing from the result, so a child that has no other link is
            // hung under the root by linkOrphans().
            run->remove(link.id, link.rev);
            continue;
        }
        // Counts links, not ends: one with two unknown ends adds one.
        if (end1 == Unknown || end2 == Unknown)
            ++m_unknownEnds;
        kept.append(link);
    }
    return kept;
}

// A document is an orphan when no surviving link names it as the lower end, id2. A link whose
// upper end is unknown counts too, so its child is not moved to the root while the parent may
// still arrive.
void MAINTENANCEDB::linkOrphans(const QList<QVariantMap> &documents, const QList<Link> &links)
{
    QSet<QByteArray> children;
    children.reserve(links.size());
    for (const Link &link : links)
        children.insert(link.id2);

    QList<QByteArray> orphans;
    for (const QVariantMap &row : documents) {
        const QByteArray id = bytes(row.value(QStringLiteral("key")));
        if (!id.isEmpty() && id != rootId && !children.contains(id))
            orphans.append(id);
    }
    ui->f_progressbar->setRange(0, orphans.size());
    for (int i = 0; i < orphans.size(); ++i) {
        ui->f_progressbar->setValue(i);
        linkToRoot(orphans.at(i));
    }
}

void MAINTENANCEDB::linkToRoot(const QByteArray &id)
{
    if (id == rootId || id.isEmpty())
        return;
    REQUEST own;
    // Inside a run its request and credentials are used; a call from outside gets a request of its
    // own for the chosen entry.
    REQUEST *request = run;
    if (!request) {
        connectTo(&own, currentEntry());
        request = &own;
    }
    // Read again because the link needs the doctype, and because a document that cannot be read
    // now must not get a link.
    const QVariantMap doc = request->get(id);
    const QString doctype = doc.value(QStringLiteral("doctype")).toString();
    if (doctype.isEmpty() || !doc.contains(QStringLiteral("_id")))
        return;
    const QByteArray linkId = request->uuid();
    if (linkId.isEmpty())
        return;
    const QVariantMap link { { QStringLiteral("_id"), QString::fromUtf8(linkId) },
        { QStringLiteral("doctype"), QStringLiteral("link") },
        { QStringLiteral("id1"), QString::fromLatin1(rootId) },
        { QStringLiteral("doctype1"), QStringLiteral("project") },
        { QStringLiteral("id2"), QString::fromUtf8(id) }, { QStringLiteral("doctype2"), doctype } };
    // With "batch=ok" CouchDB accepts the document before it is written to disk, which speeds up
    // long series of orphans; the answer therefore does not confirm that the link is stored.
    request->put(link, { qMakePair(QStringLiteral("batch"), QStringLiteral("ok")) });
}

// Groups the links by upper and lower end and leaves one of each group. The direction counts: A
// over B and B over A are different pairs. The groups hold pointers into links, which must stay
// unchanged until the method ends.
void MAINTENANCEDB::removeDuplicates(const QList<Link> &links)
{
    QHash<QPair<QByteArray, QByteArray>, QList<const Link *>> pairs;
    for (const Link &link : links)
        pairs[qMakePair(link.id1, link.id2)].append(&link);

    int i = 0;
    ui->f_progressbar->setRange(0, pairs.size());
    for (auto it = pairs.begin(); it != pairs.end(); ++it, ++i) {
        ui->f_progressbar->setValue(i);
        QList<const Link *> &same = it.value();
        if (same.size() < 2)
            continue;
        // The link with the lowest id stays, on every copy of the database.
        std::sort(same.begin(), same.end(), [](const Link *a, const Link *b) { return a->id < b->id; });
        // Starts at 1 to spare the lowest id: of links 1f, 0a and 2c, the link 0a stays and the
        // other two are deleted.
        for (int k = 1; k < same.size(); ++k)
            run->remove(same.at(k)->id, same.at(k)->rev);
    }
}

// Starts a compaction and returns when it is over. The POST only starts the work, so the status is
// polled: an empty infoPath reads the database information, and viewIndex tells that the flag lies
// one level deeper, under "view_index".
void MAINTENANCEDB::compact(const QByteArray &path, const QByteArray &infoPath, bool viewIndex)
{
    run->post(path, QVariantMap());
    for (;;) {
        const QVariantMap info = run->get(infoPath);
        // Without a usable status the waiting ends, but the run goes on with its next step.
        if (info.contains(QStringLiteral("error")))
            return;
        const QVariantMap status = viewIndex ? info.value(QStringLiteral("view_index")).toMap() : info;
        // A missing flag reads as false, so it counts as finished too.
        if (!status.value(QStringLiteral("compact_running")).toBool())
            return;
        wait(pollInterval);
    }
}
