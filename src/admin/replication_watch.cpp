#include "admin/replication_watch.h"

#include "admin/partner_url.h"
#include "admin/undone_deletions.h"
#include "admin/unfinished_jobs.h"
#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "widgets/dialoganswerer.h"

#include <QNetworkReply>
#include <QTimer>

REPLICATION_WATCH::REPLICATION_WATCH(QObject *parent) : QObject(parent), timer(new QTimer(this))
{
    timer->setSingleShot(true);
    timer->setInterval(1);
    connect(timer, &QTimer::timeout, this, &REPLICATION_WATCH::slotTimer);
}

REPLICATION_WATCH::~REPLICATION_WATCH()
{
    // A watch that ends with its owner leaves no cache switched off.
    if (started && !done)
        REQUEST::setCacheOn(true);
}

void REPLICATION_WATCH::setReplications(
    const QList<QVariantMap> &bodies, const QUrl &url, const QList<QVariantMap> &fallbacks)
{
    pending = bodies;
    pendingFallbacks = fallbacks;
    partner = url;
}

namespace {

// How many documents a run of "_replicate" wrote and how many its target
// refused. PouchDB counts them at the top of the answer. CouchDB keeps them
// in "history", newest first, where the entry of a run carries over the
// counts of the checkpoint it started from: this run's figures are the
// difference between its own entry (the one of its "session_id") and the
// entry after it. A run that had nothing to do ("no_changes") has no entry.
void tally(const QVariantMap &answer, int *written, int *refused)
{
    const QString failures = QStringLiteral("doc_write_failures");
    const QString writes = QStringLiteral("docs_written");
    *written = 0;
    *refused = 0;
    if (answer.contains(failures)) {
        *written = answer.value(writes).toInt();
        *refused = answer.value(failures).toInt();
        return;
    }
    if (answer.value(QStringLiteral("no_changes")).toBool())
        return;
    const QVariantList history = answer.value(QStringLiteral("history")).toList();
    const QString session = answer.value(QStringLiteral("session_id")).toString();
    int own = -1;
    for (int i = 0; i < history.size() && own < 0; ++i) {
        if (session.isEmpty()
            || history.at(i).toMap().value(QStringLiteral("session_id")).toString() == session)
            own = i;
    }
    if (own < 0)
        return;
    const QVariantMap counts = history.at(own).toMap();
    const QVariantMap before = history.value(own + 1).toMap();
    const int runWritten = counts.value(writes).toInt() - before.value(writes).toInt();
    const int runRefused = counts.value(failures).toInt() - before.value(failures).toInt();
    // Counts below the earlier entry's started afresh: they are the run's.
    if (runWritten < 0 || runRefused < 0) {
        *written = counts.value(writes).toInt();
        *refused = counts.value(failures).toInt();
        return;
    }
    *written = runWritten;
    *refused = runRefused;
}

// The target of a replication body as a message names it: the URL without
// its password, or the bare name of a database of the working server.
QString targetText(const QVariant &target)
{
    const QString url = target.userType() == QMetaType::QVariantMap
        ? target.toMap().value(QStringLiteral("url")).toString()
        : target.toString();
    if (!url.contains(QLatin1String("://")))
        return url;
    return PARTNER_URL::displayText(QUrl(url));
}

} // namespace

void REPLICATION_WATCH::start()
{
    if (done || marking)
        return;
    if (!started && !pending.isEmpty()) {
        // Where the working database stands before the replications: what
        // they change is looked at after them. The read waits for its
        // answer, so it runs from the event loop, never inside the caller
        // (the dialog goes away once it has started the watch).
        started = true;
        marking = true;
        QTimer::singleShot(0, this, [this] {
            REQUEST request;
            request.silent = true;
            request.checkUnauthorized = false;
            request.caching = false;
            since = UNDONE_DELETIONS::mark(request);
            marking = false;
            start();
        });
        return;
    }
    started = true;
    if (!pending.isEmpty() && !poster) {
        postNext();
        return;
    }
    if (!poster)
        timer->start(interval);
}

void REPLICATION_WATCH::postNext()
{
    if (pending.isEmpty()) {
        poster->deleteLater();
        poster = nullptr;
        timer->start(interval);
        return;
    }
    if (!poster) {
        poster = new REQUEST(this);
        poster->dbname.clear();
        poster->synchronous = false;
        poster->silent = true;
        poster->checkUnauthorized = false;
        connect(poster, &REQUEST::data, this, &REPLICATION_WATCH::slotPosted);
    }
    posted = pending.takeFirst();
    postedFallback = pendingFallbacks.isEmpty() ? QVariantMap() : pendingFallbacks.takeFirst();
    poster->post(QByteArrayLiteral("_replicate"), posted);
}

void REPLICATION_WATCH::slotPosted(const QVariantMap &answer)
{
    if (!postedFallback.isEmpty() && PARTNER_URL::refusedEndpointForm(answer)) {
        posted = postedFallback;
        postedFallback.clear();
        poster->post(QByteArrayLiteral("_replicate"), posted);
        return;
    }
    // The request is silent so that no text of the server that names the
    // partner shows its password; the failure is told here instead.
    if (answer.isEmpty() || answer.contains(QStringLiteral("error"))) {
        QString text;
        if (answer.isEmpty()) {
            text = tr("Request:\n\n%1\n\nError:\n\n%2")
                       .arg(poster->currentUrl.toString(QUrl::RemovePassword),
                           REQUEST::errorName(poster->reply ? int(poster->reply->error()) : 0));
        } else {
            text = tr("Request:\n\n%1\n\nError:\n\n%2\n\nReason:\n\n%3")
                       .arg(poster->currentUrl.toString(QUrl::RemovePassword),
                           answer.value(QStringLiteral("error")).toString(),
                           answer.value(QStringLiteral("reason")).toString());
        }
        text += QStringLiteral("\n\n") + QString::fromUtf8(Json::serialize(PARTNER_URL::shownBody(posted)));
        // The replication did not finish (the server went away, or refused
        // it): the end of the watch offers to run it again.
        unfinished.append(posted);
        MESSAGE::show(MESSAGE::plain(
            tr("An error occured requesting database"), PARTNER_URL::hidePassword(text, partner)));
    } else {
        int written = 0;
        int refused = 0;
        tally(answer, &written, &refused);
        if (refused > 0) {
            const QString text
                = tr("The database %1 refused %n of the documents of the replication "
                     "(%2 were written).\n\n"
                     "The likely cause: a validation function of that database refuses them, or the "
                     "login of the replication may read that database but not write into it. Ask the "
                     "administrator of that database.",
                    nullptr, refused)
                      .arg(targetText(posted.value(QStringLiteral("target"))), QString::number(written));
            MESSAGE::show(MESSAGE::plain(tr("Documents refused"), PARTNER_URL::hidePassword(text, partner)));
        }
    }
    postNext();
}

void REPLICATION_WATCH::slotTimer()
{
    REQUEST request;
    request.dbname.clear();
    request.silent = true;
    request.checkUnauthorized = false;
    request.reportUnparsable = false;
    request.caching = false;
    request.get(QByteArrayLiteral("_active_tasks"));

    if (request.body.isEmpty()) {
        // The server does not answer: ask again, slower and slower.
        retry = retry ? qMin(retry * 2, retryMax) : retryMin;
        if (!failureShown) {
            failureShown = true;
            MESSAGE::show(MESSAGE::plain(tr("Replication"),
                tr("The database server does not answer, so the end of the replication cannot be seen yet. "
                   "The program keeps asking.\n\nRequest:\n\n%1")
                    .arg(request.currentUrl.toString(QUrl::RemovePassword))));
        }
        timer->start(retry);
        return;
    }
    retry = 0;
    // After a pause for a failure the polls go on at the pace they had.
    timer->setInterval(interval);

    bool ok = false;
    const QVariant parsed = Json::parse(request.body, &ok);
    if (!ok) {
        timer->start(interval);
        return;
    }

    int running = 0;
    const QVariantList tasks = parsed.toList();
    for (const QVariant &item : tasks) {
        const QVariantMap task = item.toMap();
        if (task.value(QStringLiteral("type")).toString() == QLatin1String("replication")
            && !task.value(QStringLiteral("continuous")).toBool())
            ++running;
    }
    if (running == 0) {
        finish();
        return;
    }
    if (interval <= 59999)
        interval = (interval * 114 + 99) / 100;
    timer->start(interval);
}

void REPLICATION_WATCH::finish()
{
    if (!unfinished.isEmpty()) {
        const int count = unfinished.size();
        const bool again = DialogAnswerer::question(nullptr, tr("Replication incomplete"),
            tr("%n replication(s) did not finish, so the databases may not hold all of each other's "
               "documents yet.\n\nRun them again? What was copied stays; the replication goes on from "
               "there.",
                nullptr, count));
        if (again) {
            pending = unfinished;
            pendingFallbacks.clear();
            unfinished.clear();
            interval = 1;
            postNext();
            return;
        }
        unfinished.clear();
    }
    done = true;
    REQUEST::setCacheOn(true);
    if (!since.isEmpty()) {
        REQUEST request;
        QString error;
        const QList<UNDONE_DELETIONS::Found> found = UNDONE_DELETIONS::check(request, since, &error);
        if (!found.isEmpty())
            MESSAGE::show(MESSAGE::plain(UNDONE_DELETIONS::title(), UNDONE_DELETIONS::text(found)));
        else if (!error.isEmpty())
            MESSAGE::show(MESSAGE::plain(UNDONE_DELETIONS::title(),
                tr("Whether the replication brought back deleted documents could not be read: %1")
                    .arg(error)));
    }
    UNFINISHED_JOBS::end(mark);
    emit replicationFinished();
    deleteLater();
}
