/*
 * Lets the user pick a partner and a direction, checks that the replication may and can run, and
 * hands the requests to a watch object that outlives the dialog. The lists are filled from the
 * settings once the event loop runs, and a repeated job starts from there through the same
 * replicate() as the button. Since the checks can wait for a server while the user cancels, the
 * flags running, cancelled and handedOver decide when the dialog may be deleted and who switches
 * the document cache on again.
 */
#include "admin/replication.h"

#include "admin/partner_url.h"
#include "admin/replication_watch.h"
#include "database/localserver.h"
#include "database/msettings.h"
#include "database/request.h"
#include "ui_replication.h"
#include "widgets/dialoganswerer.h"

#include <QTimer>

REPLICATION::REPLICATION(QWidget *parent) : QDialog(parent), ui(new Ui::REPLICATION)
{
    ui->setupUi(this);
    connect(ui->f_replicate, &QPushButton::clicked, this, &REPLICATION::replicate);
    connect(ui->f_cancel, &QPushButton::clicked, this, &REPLICATION::slotCancel);
    connect(ui->f_db_local, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &REPLICATION::slotDbChanged);
    connect(ui->f_db_remote, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &REPLICATION::slotDbChanged);
    // Runs once control is back in the event loop, so the creator can still call repeat() and take
    // the watch before the lists are filled.
    QTimer::singleShot(0, this, &REPLICATION::init);
    ui->f_progressbar->hide();
    ui->f_message->hide();
    watch = new REPLICATION_WATCH(this);
    // The lists are still empty here, so this disables the button until init() has filled them.
    slotDbChanged();
}

REPLICATION::~REPLICATION()
{
    // A dialog that goes without handing a replication over leaves the
    // document cache on, however it was closed.
    if (!handedOver)
        REQUEST::setCacheOn(true);
    delete ui;
}

// Each item carries its whole entry as data, which replicate() reads back later. If several
// entries have the same flag, the last one is selected; if none has it, the index is -1 and
// nothing is selected.
void REPLICATION::init()
{
    const QVariantList entries = MSettings::instance()->value(QStringLiteral("db/databases")).toList();
    QVariantMap local;
    QVariantMap remote;
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        ui->f_db_local->addItem(PARTNER_URL::entryText(entry), entry);
        ui->f_db_remote->addItem(PARTNER_URL::entryText(entry), entry);
        const QString flag = entry.value(QStringLiteral("flag")).toString();
        if (flag == QLatin1String("local"))
            local = entry;
        else if (flag == QLatin1String("remote"))
            remote = entry;
    }
    ui->f_db_local->setCurrentIndex(local.isEmpty() ? -1 : ui->f_db_local->findData(local));
    ui->f_db_remote->setCurrentIndex(remote.isEmpty() ? -1 : ui->f_db_remote->findData(remote));
    // The working database is fixed here; only the partner can be chosen.
    ui->f_db_local->setEnabled(false);
    slotDbChanged();
    // Comes last because it searches the filled remote list and needs the local database selected.
    if (repeating)
        startRepeat();
}

// Only stores the request. init() is the one place that acts on it, so call this right after
// construction, before the event loop runs.
void REPLICATION::repeat(const QVariantMap &partner, UNFINISHED_JOBS::Direction direction)
{
    repeating = true;
    repeatPartner = partner;
    repeatDirection = direction;
}

void REPLICATION::startRepeat()
{
    repeating = false;
    int index = -1;
    for (int i = 0; i < ui->f_db_remote->count() && index < 0; ++i) {
        // Compares host, port, database and SSL instead of the whole map, so a partner whose login
        // has changed since the job was recorded is still found.
        if (PARTNER_URL::sameConnection(ui->f_db_remote->itemData(i).toMap(), repeatPartner))
            index = i;
    }
    if (index < 0) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Replication"),
            tr("The database %1 of the replication that did not finish is no longer among the databases of "
               "the preferences. Choose the remote database.")
                .arg(PARTNER_URL::entryText(repeatPartner)));
        return;
    }
    ui->f_db_remote->setCurrentIndex(index);
    switch (repeatDirection) {
    case UNFINISHED_JOBS::Direction::ToPartner:
        ui->f_replicateA->setChecked(true);
        break;
    case UNFINISHED_JOBS::Direction::FromPartner:
        ui->f_replicateV->setChecked(true);
        break;
    case UNFINISHED_JOBS::Direction::Both:
        ui->f_replicateAV->setChecked(true);
        break;
    }
    // setCurrentIndex() sends no signal when the index stays the same, so the button's state is
    // worked out here before it is read.
    slotDbChanged();
    // A partner that is the working database itself leaves the button disabled, and nothing
    // starts.
    if (ui->f_replicate->isEnabled())
        replicate();
}

// Two entries with the same "host:port/database" text count as one database, even if they differ
// in user or SSL: a database is not replicated with itself. An unselected list gives an empty
// text, which also disables the start.
void REPLICATION::slotDbChanged()
{
    const QString local = ui->f_db_local->currentText();
    const QString remote = ui->f_db_remote->currentText();
    const bool usable = !local.isEmpty() && !remote.isEmpty() && local != remote;
    ui->f_groupbox_replication->setEnabled(usable);
    ui->f_replicate->setEnabled(usable);
}

// The entry as the settings hold it now: a credentials prompt may have
// changed its login since the lists were filled.
static QVariantMap storedEntry(const QVariantMap &shown)
{
    const QVariantList entries = MSettings::instance()->value(QStringLiteral("db/databases")).toList();
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        if (PARTNER_URL::sameConnection(entry, shown))
            return entry;
    }
    // No stored entry matches any more, so the one from the list is used.
    return shown;
}

// Builds the request from the entry alone, with the login the replication will use, so a wrong
// password shows here and not halfway through the job.
bool REPLICATION::checkDatabase(const QVariantMap &entry)
{
    REQUEST request;
    request.scheme
        = entry.value(QStringLiteral("ssl")).toBool() ? QStringLiteral("https") : QStringLiteral("http");
    request.hostname = entry.value(QStringLiteral("hostname")).toString();
    request.dbname = entry.value(QStringLiteral("database")).toString();
    request.port = entry.value(QStringLiteral("port")).toInt();
    request.user = entry.value(QStringLiteral("user")).toString();
    request.password
        = request.user.isEmpty() ? QString() : PARTNER_URL::entryPassword(entry, QStringLiteral("password"));
    request.silent = false;
    // A refused login is told, and the prompt offered for the entry.
    request.checkUnauthorized = true;
    return request.checkAccess(REQUEST::AccessRead);
}

void REPLICATION::replicate()
{
    // Must be set before the checks: while they wait, slotCancel() reads it and leaves the
    // deletion of the dialog to the end of this method.
    running = true;
    // Stays off after a successful start; the watch switches it on when it finishes. Otherwise the
    // dialog does so when it goes.
    REQUEST::setCacheOn(false);
    ui->f_progressbar->show();
    // Locks the controls so that no second start or change of partner comes in while the checks
    // wait.
    ui->f_groupbox_database->setEnabled(false);
    ui->f_groupbox_replication->setEnabled(false);
    ui->f_replicate->setEnabled(false);

    const QVariantMap local = storedEntry(ui->f_db_local->currentData().toMap());
    const QVariantMap remote = storedEntry(ui->f_db_remote->currentData().toMap());
    // Carries the login. The watch gets it too, to find and mask the password in its messages.
    const QUrl partner = PARTNER_URL::fromEntry(remote);
    // Both sides are endpoints with their logins: CouchDB 3 replicates only
    // between URLs, and a new database there is readable by members alone.
    // Servers that do not take endpoints get the partner's URL and the
    // local database's bare name.
    const QVariantMap localEndpoint = PARTNER_URL::endpoint(PARTNER_URL::fromEntry(local));
    const QVariantMap remoteEndpoint = PARTNER_URL::endpoint(partner);
    const QString remoteUrl = PARTNER_URL::text(partner);
    const QString localName = local.value(QStringLiteral("database")).toString();

    // The working server sends the partner's login as the URL carries it.
    // "Yes to All" is kept for the partner's address until its entry changes.
    bool go = true;
    // Asked before the consent question: when the login may not be handed over at all, there is
    // nothing for the user to agree to.
    if (!LOCAL_SERVER::mayHandOver(local.value(QStringLiteral("hostname")).toString(),
            local.value(QStringLiteral("port")).toInt(), remote.value(QStringLiteral("hostname")).toString(),
            remote.value(QStringLiteral("port")).toInt(), remote.value(QStringLiteral("user")).toString(),
            PARTNER_URL::entryPassword(remote, QStringLiteral("password")))) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Replication"),
            tr("The remote database %1 is reached with the administrator's login of the local database "
               "server, which Orvi gives to no other server: the server of the local database %2 would send "
               "it to whatever holds the port %3 of 127.0.0.1 on its computer.\n\nGive the entry of %1 a "
               "login of its own in the preferences, or replicate with the local database server's database "
               "as the working database.")
                .arg(PARTNER_URL::entryText(remote), PARTNER_URL::entryText(local))
                .arg(remote.value(QStringLiteral("port")).toInt()));
        go = false;
    } else if (PARTNER_URL::sendsLoginInClear(partner) && !PARTNER_URL::plainLoginAccepted(remote)) {
        const QMessageBox::StandardButton answer
            = DialogAnswerer::message(QMessageBox::Question, this, tr("Replication"),
                tr("The connection to %1 is not encrypted: the user name and the password of the remote "
                   "database would travel over the network in clear text.\n\nDo you want to replicate anyway?"
                   "\n\n\"Yes to All\" replicates and no longer asks for this remote database until its "
                   "entry in the preferences changes.")
                    .arg(partner.host()),
                QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No);
        // Any other answer than the two kinds of yes leaves go false, and no request is sent.
        go = answer == QMessageBox::Yes || answer == QMessageBox::YesToAll;
        // Kept at once, so the answer holds even if one of the checks below fails.
        if (answer == QMessageBox::YesToAll)
            PARTNER_URL::acceptPlainLogin(remote);
    }

    // Stops at the first failure: the partner is not contacted when the working database does not
    // answer.
    if (go && checkDatabase(local) && checkDatabase(remote)) {
        QList<QVariantMap> bodies;
        QList<QVariantMap> fallbacks;
        // Each test excludes the opposite direction. With "A" only the first block runs, with "V"
        // only the second, and with neither both do, giving two requests: to the partner first,
        // then from it.
        if (!ui->f_replicateV->isChecked()) {
            bodies.append(PARTNER_URL::replicationBody(localEndpoint, remoteEndpoint));
            fallbacks.append(PARTNER_URL::replicationBody(localName, remoteUrl));
        }
        if (!ui->f_replicateA->isChecked()) {
            bodies.append(PARTNER_URL::replicationBody(remoteEndpoint, localEndpoint));
            fallbacks.append(PARTNER_URL::replicationBody(remoteUrl, localName));
        }
        // Bodies and fallbacks must have the same order and length, since the watch takes one from
        // each list for every request.
        watch->setReplications(bodies, partner, fallbacks);
        const UNFINISHED_JOBS::Direction direction = ui->f_replicateA->isChecked()
            ? UNFINISHED_JOBS::Direction::ToPartner
            : ui->f_replicateV->isChecked() ? UNFINISHED_JOBS::Direction::FromPartner
                                            : UNFINISHED_JOBS::Direction::Both;
        // The job is recorded as unfinished before it starts, and the watch removes the record
        // with this mark at its end. A run cut short in between stays recorded and can be
        // repeated.
        watch->setMark(UNFINISHED_JOBS::begin(UNFINISHED_JOBS::replication(remote, direction)));
        // Set before the dialog goes, because the destructor would otherwise switch the cache on
        // under the running replication.
        handedOver = true;
        // Deletion waits for the event loop, so the lines below may still use ui.
        deleteLater();
        watch->start();
    }

    ui->f_progressbar->hide();
    ui->f_groupbox_database->setEnabled(true);
    ui->f_groupbox_replication->setEnabled(true);
    ui->f_replicate->setEnabled(true);
    running = false;
    // The lines above enable everything without a test; this applies the rule for the selected
    // pair again.
    if (!handedOver)
        slotDbChanged();
    // Makes up for the deletion that slotCancel() put off while the checks were running.
    if (cancelled && !handedOver)
        deleteLater();
}

// Escape and the window's close button end up here. After a handover the cache belongs to the
// watch and is left alone.
void REPLICATION::reject()
{
    if (!handedOver)
        REQUEST::setCacheOn(true);
    QDialog::reject();
}

void REPLICATION::slotCancel()
{
    REQUEST::setCacheOn(true);
    // Calls the base class directly, which hides the dialog at once; whether it is also deleted
    // now depends on running.
    QDialog::reject();
    // Cancel pressed while the checks wait for a server: the dialog goes
    // once they have returned, not under them.
    if (running)
        cancelled = true;
    else
        deleteLater();
}
