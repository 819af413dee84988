/*
 * Compares the design documents stored in a database with what DB_CREATE::publishedDesign() gives
 * and lets the user decide what happens to the rest. review() drives the pass: find() collects the
 * candidates, asking differences() about "_design/lists", the question lists them, and mend() runs
 * after a yes. The revisions read by find() travel in the Found items to mend(), so a document
 * that changes while the question is open is refused by the server instead of being overwritten.
 */
#include "store/foreign_designs.h"

#include "database/message.h"
#include "database/request.h"
#include "store/db_create.h"
#include "widgets/dialoganswerer.h"

namespace {

const QString designRevKey = QStringLiteral("_rev");
const QString listsDesignId = QStringLiteral("_design/lists");
const QString probeDesignId = QStringLiteral("_design/admin-rights-test");

// Members of CouchDB's own hold no functions.
QStringList ownMembers(const QVariantMap &doc)
{
    QStringList members;
    for (auto it = doc.constBegin(); it != doc.constEnd(); ++it) {
        // The server's own fields, such as "_id" and "_rev", start with an underscore. A document
        // with "_id", "_rev", "language" and "views" gives "language" and "views".
        if (!it.key().startsWith(QLatin1Char('_')))
            members.append(it.key());
    }
    return members;
}

} // namespace

// Walks the stored document and looks each part up in the published one, never the other way
// round, so a part the database lacks goes unreported.
QStringList FOREIGN_DESIGNS::differences(const QVariantMap &lists)
{
    const QVariantMap published = DB_CREATE::publishedDesign();
    const QVariantMap views = published.value(QStringLiteral("views")).toMap();
    QStringList found;
    for (const QString &member : ownMembers(lists)) {
        if (member == QLatin1String("views"))
            continue;
        // "language" is reported when its value differs, any other member by its mere presence: a
        // "validate_doc_update" is listed whatever it contains.
        if (member != QLatin1String("language") || lists.value(member) != published.value(member))
            found.append(tr("the member \"%1\"").arg(member));
    }
    const QVariantMap stored = lists.value(QStringLiteral("views")).toMap();
    for (auto view = stored.constBegin(); view != stored.constEnd(); ++view) {
        if (!views.contains(view.key())) {
            found.append(tr("the view \"%1\"").arg(view.key()));
            continue;
        }
        const QVariantMap own = views.value(view.key()).toMap();
        const QVariantMap functions = view.value().toMap();
        for (auto function = functions.constBegin(); function != functions.constEnd(); ++function) {
            // A function the published view lacks compares as an invalid value, so a "reduce"
            // added to a view published with just "map" is reported too.
            if (function.value() != own.value(function.key()))
                found.append(tr("the %1 function of the view \"%2\"").arg(function.key(), view.key()));
        }
    }
    return found;
}

bool FOREIGN_DESIGNS::find(REQUEST &request, QList<Found> *found, QString *error)
{
    found->clear();
    // Design documents sort between "_design/" and "_design0".
    const QVariantMap answer = request.get(QByteArrayLiteral("_all_docs"),
        { { QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(QStringLiteral("_design/"))) },
            { QStringLiteral("endkey"), QString::fromUtf8(REQUEST::json(QStringLiteral("_design0"))) },
            { QStringLiteral("include_docs"), QStringLiteral("true") } });
    // A successful _all_docs answer carries "rows" even when nothing matches, so a missing key
    // means failure, not an empty database. The list was cleared above and stays empty then.
    if (!answer.contains(QStringLiteral("rows"))) {
        if (error)
            *error = answer.value(QStringLiteral("reason")).toString();
        return false;
    }
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantMap doc = row.toMap().value(QStringLiteral("doc")).toMap();
        Found item;
        item.id = doc.value(QStringLiteral("_id")).toString();
        item.rev = doc.value(designRevKey).toString();
        // A row without a document gives an empty id and is dropped here.
        if (!item.id.startsWith(QLatin1String("_design/")))
            continue;
        if (item.id == listsDesignId) {
            item.differences = differences(doc);
            if (item.differences.isEmpty())
                continue;
        } else if (item.id == probeDesignId && ownMembers(doc).isEmpty()) {
            // With functions in it, the access check's document falls through to the list with no
            // differences, and mend() removes it whole.
            continue;
        }
        found->append(item);
    }
    return true;
}

bool FOREIGN_DESIGNS::mend(REQUEST &request, const QList<Found> &found, QStringList *failed)
{
    failed->clear();
    for (const Found &item : found) {
        // "_design/lists" is overwritten, not removed, because the program's lists read its views.
        const QVariantMap answer = item.id == listsDesignId
            ? request.put(DB_CREATE::publishedDesign({ { designRevKey, item.rev } }))
            : request.remove(item.id.toUtf8(), item.rev.toUtf8());
        // One refusal does not stop the loop. An answer without a reason leaves the bare id as the
        // text.
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            const QString reason = answer.value(QStringLiteral("reason")).toString();
            failed->append(reason.isEmpty() ? item.id : QStringLiteral("%1: %2").arg(item.id, reason));
        }
    }
    return failed->isEmpty();
}

bool FOREIGN_DESIGNS::review(REQUEST &request)
{
    QList<Found> found;
    if (!find(request, &found) || found.isEmpty())
        return true;
    QStringList lines;
    for (const Found &item : qAsConst(found)) {
        // Differences are filled in for "_design/lists" alone; any other id stands for a document
        // that is foreign as a whole.
        if (item.differences.isEmpty())
            lines.append(item.id);
        else
            lines.append(tr("%1, the program's own, with %2").arg(item.id, item.differences.join(tr(", "))));
    }
    const QString database = request.dbname;
    const bool mendIt = DialogAnswerer::question(nullptr, tr("Design documents from elsewhere"),
        tr("The database %1 holds design documents that this program did not write:\n\n%2\n\nA design "
           "document carries functions that the database server runs for every list and every save. These "
           "may have come with a replication of an earlier version of the program, from a partner "
           "database.\n\nRemove them, and write the program's own views as it publishes them?\n\nNo leaves "
           "them as they are until a later start; the run command's server does not run them.")
            .arg(database, lines.join(QLatin1Char('\n'))),
        DialogAnswerer::NoByDefault);
    if (!mendIt)
        return false;
    QStringList failed;
    // After a partial failure the documents already mended stay mended, and the message names just
    // the remaining ones.
    if (mend(request, found, &failed))
        return true;
    MESSAGE::show(MESSAGE::plain(tr("Design documents from elsewhere"),
        tr("These design documents of the database %1 could not be removed or rewritten; the login may "
           "not be the database's administrator:\n\n%2")
            .arg(database, failed.join(QLatin1Char('\n')))));
    return false;
}
