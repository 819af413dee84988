/*
 * Reads a view and, when the caller has just written documents, repeats the read until the rows
 * show those writes or the time is up. get() and getPages() both run through read() and differ
 * only in the fetch they hand it: a single request, or pages(), which walks the view with a
 * ViewPageCursor. read() widens the query where revisions must be compared, lets shows() judge
 * each answer, and takes the added documents out at the end. The last answer is returned even when
 * the writes do not show in it.
 */
#include "database/visibleread.h"

#include "database/logging.h"
#include "database/viewpagecursor.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

namespace {

const QString kIncludeDocs = QStringLiteral("include_docs");
const QString kConflicts = QStringLiteral("conflicts");
const QString kRows = QStringLiteral("rows");
const QString kError = QStringLiteral("error");

// The first item of that name decides, and any value but "true" counts as not asked.
bool asks(const QueryItems &query, const QString &name)
{
    for (const auto &item : query) {
        if (item.first == name)
            return item.second == QLatin1String("true");
    }
    return false;
}

// The number before the dash: "12-abc" gives 12. An empty revision gives 0 and so is not later
// than a real one.
int generation(const QByteArray &rev)
{
    return rev.left(rev.indexOf('-')).toInt();
}

// The revision a row shows: its document's, or the one its value names
// ("_all_docs" gives it as "rev", some views as "rev" or "_rev").
QByteArray rowRevision(const QVariantMap &row)
{
    const QVariantMap doc = row.value(QStringLiteral("doc")).toMap();
    if (doc.contains(QStringLiteral("_rev")))
        return doc.value(QStringLiteral("_rev")).toByteArray();
    const QVariant value = row.value(QStringLiteral("value"));
    if (value.userType() != QMetaType::QVariantMap)
        return QByteArray();
    const QVariantMap map = value.toMap();
    if (map.contains(QStringLiteral("rev")))
        return map.value(QStringLiteral("rev")).toByteArray();
    return map.value(QStringLiteral("_rev")).toByteArray();
}

// A revision can live on as a losing conflict while the document shows another, so the conflicts
// are searched as well.
bool rowHolds(const QVariantMap &row, const QByteArray &rev)
{
    if (rowRevision(row) == rev)
        return true;
    const QVariantList conflicts
        = row.value(QStringLiteral("doc")).toMap().value(QStringLiteral("_conflicts")).toList();
    for (const QVariant &conflict : conflicts) {
        if (conflict.toByteArray() == rev)
            return true;
    }
    return false;
}

// A deleted revision must be absent from each row of its document, so the loop goes on past a row
// without it; for a kept one the first fitting row is enough. With no row of that id at all, a
// deletion is shown and a write is not.
bool showsOne(const QVariantList &rows, const WrittenRevision &write)
{
    for (const QVariant &entry : rows) {
        const QVariantMap row = entry.toMap();
        if (row.value(QStringLiteral("id")).toByteArray() != write.id)
            continue;
        if (write.gone) {
            // Without a revision the whole document has to be gone, and any row of it is one too
            // many.
            if (write.rev.isEmpty() || rowHolds(row, write.rev))
                return false;
            continue;
        }
        if (write.rev.isEmpty())
            return true;
        // A later revision (somebody saved again meanwhile) shows the write
        // too; one of the same generation is a sibling, not this one.
        const QByteArray shown = rowRevision(row);
        // For a write "3-b" a row at "4-a" passes, while "2-a" or "3-c" does not.
        if (shown == write.rev || generation(shown) > generation(write.rev))
            return true;
    }
    return write.gone;
}

} // namespace

bool VISIBLE_READ::shows(const QVariantMap &answer, const WrittenRevisions &written)
{
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    for (const WrittenRevision &write : written) {
        if (!showsOne(rows, write))
            return false;
    }
    return true;
}

QVariantMap VISIBLE_READ::get(REQUEST &request, const QByteArray &view, const QueryItems &query,
    const WrittenRevisions &written, int waitMs)
{
    return read(request, query, written, waitMs,
        [&request, &view](const QueryItems &sent) { return request.get(view, sent); });
}

QVariantMap VISIBLE_READ::getPages(REQUEST &request, const QByteArray &view, const QueryItems &query,
    const WrittenRevisions &written, int pageRows, int waitMs)
{
    return read(request, query, written, waitMs, [&request, &view, pageRows](const QueryItems &sent) {
        // At least 1, since no page is shorter than 0 rows and the loop in pages() would not end.
        return pages(request, view, sent, qMax(1, pageRows));
    });
}

QVariantMap VISIBLE_READ::pages(
    REQUEST &request, const QByteArray &view, const QueryItems &query, int pageRows)
{
    QVariantList all;
    ViewPageCursor cursor;
    for (;;) {
        QVariantMap answer = request.get(view, cursor.next(query, pageRows));
        if (!answer.contains(kRows) || answer.contains(kError)) {
            // The rows before the page that failed stay, marked as a part.
            if (!answer.contains(kError))
                answer.insert(kError, QStringLiteral("incomplete"));
            // Takes the place of any rows that came with the error, so the answer holds just the
            // complete pages before it.
            answer.insert(kRows, all);
            return answer;
        }
        const QVariantList rows = answer.value(kRows).toList();
        cursor.pass(rows);
        all.append(rows);
        // A short page is the last. When the rows fill the pages exactly, say 200 rows at 100 a
        // page, a third, empty page ends the loop.
        if (rows.size() < pageRows)
            break;
    }
    QVariantMap answer;
    answer.insert(kRows, all);
    return answer;
}

QVariantMap VISIBLE_READ::read(REQUEST &request, const QueryItems &query, const WrittenRevisions &written,
    int waitMs, const std::function<QVariantMap(const QueryItems &)> &fetch)
{
    // An asynchronous request is not repeated, even when there are writes to look for.
    if (written.isEmpty() || !request.synchronous)
        return fetch(query);

    bool revisions = false;
    bool conflicts = false;
    for (const WrittenRevision &write : written) {
        // Comparing revisions needs the documents, as a row need not name its revision otherwise.
        // Conflicts matter only for a deleted revision, and CouchDB gives them only along with the
        // documents, which such a write asks for too.
        revisions = revisions || !write.rev.isEmpty();
        conflicts = conflicts || (write.gone && !write.rev.isEmpty());
    }
    QueryItems sent = query;
    const bool docsAsked = asks(query, kIncludeDocs);
    if (revisions && !docsAsked)
        sent.append(qMakePair(kIncludeDocs, QStringLiteral("true")));
    if (conflicts && !asks(query, kConflicts))
        sent.append(qMakePair(kConflicts, QStringLiteral("true")));

    bool aborted = false;
    // An abort can arrive during fetch(), when there is no waiting loop to quit; the flag keeps it
    // until the checks below.
    auto abortWatch
        = QObject::connect(&request, &REQUEST::sigAbort, &request, [&aborted] { aborted = true; });
    QElapsedTimer clock;
    clock.start();
    int pause = 20;
    QVariantMap answer;
    int reads = 0;
    for (;;) {
        answer = fetch(sent);
        ++reads;
        if (aborted || !answer.contains(kRows) || answer.contains(kError) || shows(answer, written))
            break;
        // The coming pause is counted in, so none begins that would end after waitMs. The first
        // read is made in any case, even with a waitMs of 0.
        if (clock.elapsed() + pause > waitMs) {
            qCDebug(lcDatabase) << "writes still not shown after" << reads << "reads";
            break;
        }
        // Waits in an event loop, so that events are still handled and an abort ends the pause
        // early.
        QEventLoop loop;
        QTimer::singleShot(pause, &loop, &QEventLoop::quit);
        auto quit = QObject::connect(&request, &REQUEST::sigAbort, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(quit);
        if (aborted)
            break;
        // The pauses run 20, 40, 80, 160 and then 320 ms: a quick write shows soon, and a slow one
        // does not flood the server with reads.
        pause = qMin(pause * 2, 320);
    }
    // The connected lambda refers to the local flag, so it must be cut off before this function
    // returns.
    QObject::disconnect(abortWatch);

    // Only documents added here are removed; when the query asked for them itself they stay.
    if (revisions && !docsAsked && answer.contains(QStringLiteral("rows"))) {
        QVariantList rows = answer.value(QStringLiteral("rows")).toList();
        for (QVariant &row : rows) {
            QVariantMap map = row.toMap();
            map.remove(QStringLiteral("doc"));
            row = map;
        }
        answer.insert(QStringLiteral("rows"), rows);
    }
    return answer;
}
