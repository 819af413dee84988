/*
 * Finds documents that a replication brought back although one copy had deleted them, puts them
 * back in the project tree and words the message about them. mark() reads the database's update
 * sequence before the replications, and check() later takes that value as its starting point.
 * check() pages through the changes for live documents with several leaves, loads the leaves of
 * each with their histories, and compares the deleted ones with the live winner. What it reports
 * goes into a local document, which keeps later runs from reporting it again. text() turns the
 * result into one line per deletion.
 */
#include "admin/undone_deletions.h"

#include "admin/documentlist_conflict.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "store/ioorvi.h"
#include "store/relationlists.h"

#include <QDateTime>
#include <QSet>
#include <QVariantMap>

namespace {

// Serves both as the limit sent to the server and as the test for the last page, so the two can't
// drift apart.
const int changesPage = 500;

// "N-id" of the revision at the given place of a "_revisions" object (0 is
// the revision itself); empty when the history does not reach so far.
QString revisionAt(const QVariantMap &revisions, int place)
{
    // With start 5 and ids [c, b, a], place 0 gives "5-c", place 1 gives "4-b", and place 3 gives
    // an empty string.
    const QVariantList ids = revisions.value(QStringLiteral("ids")).toList();
    if (place >= ids.size())
        return QString();
    return QStringLiteral("%1-%2")
        .arg(revisions.value(QStringLiteral("start")).toInt() - place)
        .arg(ids.at(place).toString());
}

// The number before the dash, compared as an integer so that "10-a" ranks above "9-f", which a
// text comparison would reverse. An empty revision gives 0, below any real one.
int position(const QString &rev)
{
    return rev.section(QLatin1Char('-'), 0, 0).toInt();
}

// The ids the changes since since name with more than one leaf, the live
// revision winning. Each page continues where the last one ended.
bool changedWithLeaves(REQUEST &request, const QString &since, QList<QByteArray> *ids, QString *error)
{
    QString from = since;
    for (;;) {
        // The style "all_docs" makes the server list every leaf of a document, deleted ones
        // included. With the default style only the winner would come, and the leaf count below
        // could never reach two.
        const QVariantMap answer = request.get(QByteArrayLiteral("_changes"),
            { qMakePair(QStringLiteral("since"), from),
                qMakePair(QStringLiteral("style"), QStringLiteral("all_docs")),
                qMakePair(QStringLiteral("limit"), QString::number(changesPage)) });
        // An error object from the server is told by its error and reason; an answer with neither
        // results nor error falls back to the request's own last error.
        if (!answer.contains(QStringLiteral("results"))) {
            *error = answer.contains(QStringLiteral("error"))
                ? answer.value(QStringLiteral("error")).toString() + QStringLiteral(": ")
                    + answer.value(QStringLiteral("reason")).toString()
                : request.lastError();
            return false;
        }
        const QVariantList results = answer.value(QStringLiteral("results")).toList();
        for (const QVariant &item : results) {
            const QVariantMap change = item.toMap();
            const QByteArray id = change.value(QStringLiteral("id")).toString().toUtf8();
            // A change flagged as deleted has a deleted winner, so that deletion stood and nothing
            // came back. With a single leaf there is no deleted branch beside the live one.
            if (change.value(QStringLiteral("deleted")).toBool() || id.startsWith("_design/")
                || change.value(QStringLiteral("changes")).toList().size() < 2)
                continue;
            ids->append(id);
        }
        const QString last = answer.value(QStringLiteral("last_seq")).toString();
        // A short page is the last: 1200 changes come as 500, 500 and 200. Exactly 500 take one
        // more request, which comes back empty. A sequence that is missing or does not move also
        // ends the loop, which would otherwise ask for the same page forever.
        if (results.size() < changesPage || last.isEmpty() || last == from)
            return true;
        from = last;
    }
}

} // namespace

QByteArray UNDONE_DELETIONS::toldId()
{
    return QByteArrayLiteral("_local/orvi-undone-deletions");
}

QString UNDONE_DELETIONS::mark(REQUEST &request)
{
    return request.get(QByteArray()).value(QStringLiteral("update_seq")).toString();
}

QList<UNDONE_DELETIONS::Found> UNDONE_DELETIONS::check(REQUEST &request, const QString &since, QString *error)
{
    // These settings are made on the caller's object and remain in force after the return.
    request.silent = true;
    request.checkUnauthorized = false;
    request.caching = false;
    request.reportUnparsable = false;
    QList<Found> found;
    QList<QByteArray> candidates;
    // Both cases return an empty list; only a filled error tells a failed read from nothing to
    // report.
    if (!changedWithLeaves(request, since, &candidates, error) || candidates.isEmpty())
        return found;

    QVariantMap record = request.get(toldId());
    QVariantMap told = record.value(QStringLiteral("told")).toMap();

    for (const QByteArray &id : qAsConst(candidates)) {
        // With open_revs the server answers with an array of leaves, not an object, so the result
        // is parsed from the body instead of taken from get()'s map.
        request.get(id,
            { qMakePair(QStringLiteral("open_revs"), QStringLiteral("all")),
                qMakePair(QStringLiteral("revs"), QStringLiteral("true")) });
        bool parsed = false;
        const QVariantList leaves = Json::parse(request.body, &parsed).toList();
        QVariantMap winner;
        QList<QVariantMap> deleted;
        for (const QVariant &item : leaves) {
            // A leaf that the server could not deliver comes without "ok" and is passed over.
            const QVariantMap leaf = item.toMap().value(QStringLiteral("ok")).toMap();
            if (leaf.isEmpty())
                continue;
            if (leaf.value(QStringLiteral("_deleted")).toBool()) {
                deleted.append(leaf);
                continue;
            }
            // The server's winner: the live leaf of the longest history,
            // then of the greater revision id.
            const QString rev = leaf.value(QStringLiteral("_rev")).toString();
            // So "3-a" beats "2-f" by its number, and "3-b" beats "3-a" by its id.
            const QString best = winner.value(QStringLiteral("_rev")).toString();
            if (winner.isEmpty() || position(rev) > position(best)
                || (position(rev) == position(best)
                    && rev.section(QLatin1Char('-'), 1) > best.section(QLatin1Char('-'), 1)))
                winner = leaf;
        }
        if (winner.isEmpty() || deleted.isEmpty())
            continue;
        const QString doctype = winner.value(QStringLiteral("doctype")).toString();
        if (doctype.isEmpty() || doctype == QLatin1String("link"))
            continue;

        // Every revision the winner descends from, as far back as the server still lists them.
        QSet<QString> history;
        const QVariantMap revisions = winner.value(QStringLiteral("_revisions")).toMap();
        for (int place = 0;; ++place) {
            const QString rev = revisionAt(revisions, place);
            if (rev.isEmpty())
                break;
            history.insert(rev);
        }
        QStringList toldRevs = told.value(QString::fromUtf8(id)).toStringList();
        for (const QVariantMap &leaf : qAsConst(deleted)) {
            const QString rev = leaf.value(QStringLiteral("_rev")).toString();
            // Say the winner's history is 4-d, 3-c, 2-b, 1-a. A deleted leaf 3-x with parent 2-b
            // branched off a revision the winner shares, so it is an undone deletion. A deleted
            // leaf 4-y with parent 3-q ended a branch of its own and is skipped.
            const QString parent = revisionAt(leaf.value(QStringLiteral("_revisions")).toMap(), 1);
            if (parent.isEmpty() || !history.contains(parent) || toldRevs.contains(rev))
                continue;
            Found one;
            one.id = id;
            one.doctype = doctype.toUtf8();
            one.name = DOCUMENTLIST_CONFLICT::title(winner, id).trimmed();
            one.deletedRev = rev.toUtf8();
            one.changed = winner.value(QStringLiteral("mtime")).toString();
            // Noted at once, so a document listed twice among the candidates yields no second
            // entry.
            toldRevs.append(rev);
            found.append(one);
        }
        told.insert(QString::fromUtf8(id), toldRevs);
    }
    if (found.isEmpty())
        return found;

    // A document of the project tree whose links went with the deletion
    // goes under "root"; one told twice in a run is put there once.
    QSet<QByteArray> placed;
    for (Found &one : found) {
        if (!RELATION_LISTS::hasLists(QString::fromUtf8(one.doctype)) || placed.contains(one.id))
            continue;
        placed.insert(one.id);
        const IOORVI::Placed root = IOORVI::ensureRootLink(one.id, one.doctype);
        // The reason must not stay empty on failure, because text() recognises a failed placement
        // by it.
        if (!root.ok)
            one.notRelinked = root.reason.isEmpty() ? tr("no answer from the server") : root.reason;
        // Success without a parent id leaves both fields unset, and text() then says nothing about
        // links.
        one.relinked = root.ok && !root.parentId.isEmpty();
    }

    // Kept as told; a write that fails only means the same is told again
    // after a later replication that changes the document.
    if (!record.contains(QStringLiteral("_id")))
        record.clear();
    // A record read from the server keeps its revision, which put() needs to replace it; an answer
    // without "_id" was emptied above so that nothing of it gets stored.
    record.insert(QStringLiteral("_id"), QString::fromLatin1(toldId()));
    record.insert(QStringLiteral("told"), told);
    request.put(record);
    return found;
}

QString UNDONE_DELETIONS::title()
{
    return tr("Deleted documents are back");
}

QString UNDONE_DELETIONS::text(const QList<Found> &found)
{
    if (found.isEmpty())
        return QString();
    const int format = MSettings::instance()->value(QStringLiteral("general/datetimeformat"), 0).toInt();
    QStringList lines;
    for (const Found &one : found) {
        const QDateTime changed = QDateTime::fromString(one.changed, Qt::ISODate);
        // One arg() call fills in both values, so a "%2" inside a document's name is not mistaken
        // for a placeholder.
        QString line = tr("- %1 (%2): deleted in one copy; ").arg(one.name, QString::fromUtf8(one.doctype));
        if (changed.isValid())
            line += tr("changed in another, last on %1.")
                        .arg(changed.toString(dateFormat(format) + timeFormat(format)));
        else
            line += tr("changed in another.");
        if (one.relinked)
            line += tr(" Its links went with the deletion: it is now under the top of the project tree.");
        else if (!one.notRelinked.isEmpty())
            line += tr(
                " Its links went with the deletion, and it could not be put under the top of the project "
                "tree (%1): the database maintenance puts it there.")
                        .arg(one.notRelinked);
        lines.append(line);
    }
    return tr(
        "The replication brought back documents that had been deleted: one copy of the database deleted "
        "them while another changed them, and the change was kept.\n\n%1\n\n"
        "The database does not record who deleted or who changed a document. Delete them again where "
        "the deletion should stand.")
        .arg(lines.join(QLatin1Char('\n')));
}
