/*
 * Copies the remote database into the local one and then sets the copy up for use. initializePage
 * checks both sides with blocking requests, creates the local database if it is missing and posts
 * the replication to the local server without waiting. The answer comes back through the data
 * signal to slotReplicated, which may repeat the request once in another form, then runs
 * DB_CREATE. Next stays disabled until m_replicated is set at the very end. Each failure opens the
 * way back past the commit page, so that the user can change the databases.
 */
#include "wizard/initwizard_replicate.h"

#include "admin/partner_url.h"
#include "database/localserver.h"
#include "database/request.h"
#include "store/db_create.h"
#include "ui_initwizard_replicate.h"
#include "wizard/initwizard.h"

#include <QEvent>
#include <QScopedPointer>

INITWIZARD_replicate::INITWIZARD_replicate(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::INITWIZARD_replicate), m_request(new REQUEST(this))
{
    ui->setupUi(this);
    ui->f_replicate_progressbar->setVisible(true);
    // A long address must not widen the wizard past the screen: the
    // addresses take the width the captions leave, whatever their length.
    ui->gridLayout->setColumnStretch(1, 1);
    for (QLabel *label : { ui->f_replicate_source, ui->f_replicate_target }) {
        // Ignoring the width hint keeps the text from driving the width of the label. It also lets
        // fitAddress change the text during a resize without causing another change of width.
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->installEventFilter(this);
    }
    // The request object lives as long as the page, its parent, because the answer arrives after
    // initializePage has returned.
    m_request->caching = false;
    connect(m_request, &REQUEST::data, this, &INITWIZARD_replicate::slotReplicated);
}

INITWIZARD_replicate::~INITWIZARD_replicate()
{
    delete ui;
}

QUrl INITWIZARD_replicate::databaseUrl(const QString &side) const
{
    // Builds the field name from side and part: "local" and "hostname" give f_localdb_hostname.
    // The side must therefore be "local" or "remote", as the two database pages register their
    // fields.
    const auto value
        = [&](const char *name) { return field(QStringLiteral("f_%1db_%2").arg(side, QLatin1String(name))); };
    return PARTNER_URL::url(value("ssl").toBool(), value("hostname").toString().trimmed(),
        value("port").toInt(), value("database").toString(), value("user").toString(),
        value("password").toString());
}

bool INITWIZARD_replicate::eventFilter(QObject *watched, QEvent *event)
{
    // The shortened text depends on the width, so it is made anew at each resize. The event is
    // passed on and not consumed, since the label still has to handle it.
    if (event->type() == QEvent::Resize
        && (watched == ui->f_replicate_source || watched == ui->f_replicate_target))
        fitAddress(static_cast<QLabel *>(watched));
    return QWizardPage::eventFilter(watched, event);
}

void INITWIZARD_replicate::showAddress(QLabel *label, const QString &address)
{
    // The tooltip is also the store of the full address: fitAddress reads it from there, so it has
    // to be set first.
    label->setToolTip(address);
    fitAddress(label);
}

void INITWIZARD_replicate::fitAddress(QLabel *label)
{
    // Starting from the full address and not from the shown text lets a label that grows wider get
    // back what was cut. The cut is made in the middle, which keeps the beginning of the address
    // and the database name at its end.
    const QString address = label->toolTip();
    const int width = label->contentsRect().width();
    label->setText(label->fontMetrics().horizontalAdvance(address) <= width
            ? address
            : label->fontMetrics().elidedText(address, Qt::ElideMiddle, width));
}

void INITWIZARD_replicate::fail(const QString &message, const QVariantMap &answer)
{
    QString text = message;
    const QString error = answer.value(QStringLiteral("error")).toString();
    // An answer with error "forbidden" and reason "no access" adds "forbidden: no access" below
    // the message; without a reason the error stands alone. An empty map, as passed when no
    // request was made, adds nothing.
    if (!error.isEmpty()) {
        const QString reason = answer.value(QStringLiteral("reason")).toString();
        text += QStringLiteral("\n\n") + (reason.isEmpty() ? error : error + QStringLiteral(": ") + reason);
    }
    ui->f_message->setText(text);
    ui->f_replicate_progressbar->hide();
    m_replicated = false;
    // Nothing was replicated: the user may go back and change the databases.
    INITWIZARD::allowBackPastCommit(wizard());
    emit completeChanged();
}

void INITWIZARD_replicate::initializePage()
{
    ui->f_label->setText(
        tr("The database is being replicated now. It can take some time to replicate all the "
           "data, please, be patient.\n\n"));

    // The local server writes into the target as the local user: a protected
    // database refuses anonymous writes.
    const QUrl target = databaseUrl(QStringLiteral("local"));
    const QUrl source = databaseUrl(QStringLiteral("remote"));
    const QString shownTarget = PARTNER_URL::displayText(target);
    const QString shownSource = PARTNER_URL::displayText(source);
    showAddress(ui->f_replicate_target, shownTarget);
    showAddress(ui->f_replicate_source, shownSource);

    // The local side's server runs the replication: the kept login of the
    // local database server goes to no other one.
    if (!LOCAL_SERVER::mayHandOver(field(QStringLiteral("f_localdb_hostname")).toString().trimmed(),
            field(QStringLiteral("f_localdb_port")).toInt(), source.host(), source.port(),
            field(QStringLiteral("f_remotedb_user")).toString(),
            field(QStringLiteral("f_remotedb_password")).toString())) {
        // Ends the page before the first request, so no database has been created at this point.
        fail(tr("The source database %1 is reached with the administrator's login of the local database "
                "server, which Orvi gives to no other server: the server of the target database would send "
                "it to whatever holds that port on its computer. Give the source database a login of its "
                "own.")
                 .arg(shownSource),
            QVariantMap());
        return;
    }

    const QByteArray localName = field(QStringLiteral("f_localdb_database")).toString().toUtf8();
    const QByteArray remoteName = field(QStringLiteral("f_remotedb_database")).toString().toUtf8();

    QScopedPointer<REQUEST> test(new REQUEST);
    INITWIZARD::connectTo(test.data(), wizard(), QStringLiteral("local"), false);
    const QVariantMap local = test->get(localName);
    // Only a missing database is created; one that is there, with or without content, is taken as
    // the target.
    if (local.value(QStringLiteral("error")).toString() == QLatin1String("not_found")) {
        // In CouchDB a PUT on the name of a database creates it and needs no body.
        const QVariantMap made = test->putRaw(localName, QByteArray());
        if (!made.value(QStringLiteral("ok")).toBool()) {
            fail(tr("Could not create database %1").arg(shownTarget), made);
            return;
        }
    }

    INITWIZARD::connectTo(test.data(), wizard(), QStringLiteral("remote"), false);
    const QVariantMap remote = test->get(remoteName);
    // The source is never created: a missing one would leave nothing to copy.
    if (remote.value(QStringLiteral("error")).toString() == QLatin1String("not_found")) {
        fail(tr("Could not connect to database %1").arg(shownSource), remote);
        return;
    }
    test.reset();

    // Whole megabytes, rounded down: 5000000 bytes give 4, and anything below 1048576 gives 0. A
    // value missing from the answer counts as 0 as well. Both numbers serve the message only.
    const int megabytes = int(remote.value(QStringLiteral("data_size")).toLongLong() / 1048576);
    const int documents = remote.value(QStringLiteral("doc_count")).toInt();
    // An earlier failure may have hidden the bar, so a new entry onto the page shows it again.
    ui->f_replicate_progressbar->show();
    ui->f_message->setText(
        tr("Please wait. The %1 MB in %2 documents are being replicated...").arg(megabytes).arg(documents));

    // Endpoints with their logins, as CouchDB 3 takes them; a server that
    // does not take them gets the two URLs with the logins in them.
    const QVariantMap body
        = PARTNER_URL::replicationBody(PARTNER_URL::endpoint(source), PARTNER_URL::endpoint(target));
    // Has to be stored before the request is posted, since slotReplicated decides by it whether a
    // second try is left.
    m_fallback = PARTNER_URL::replicationBody(PARTNER_URL::text(source), PARTNER_URL::text(target));

    // The request goes to the local server, which fetches from the source and writes into the
    // target by itself; the documents do not pass through the program.
    INITWIZARD::connectTo(m_request, wizard(), QStringLiteral("local"), false);
    // Replication can take long. Without waiting, the window stays responsive, and slotReplicated
    // goes on from here.
    m_request->synchronous = false;
    m_request->post(QByteArrayLiteral("_replicate"), body);
}

void INITWIZARD_replicate::cleanupPage() { }

void INITWIZARD_replicate::slotReplicated(const QVariantMap &data)
{
    // The member is emptied before the second post, hence the copy. When the other form is refused
    // too, the condition no longer holds and the answer is handled as a failure, so there is no
    // endless repetition.
    if (!m_fallback.isEmpty() && PARTNER_URL::refusedEndpointForm(data)) {
        const QVariantMap fallback = m_fallback;
        m_fallback.clear();
        m_request->post(QByteArrayLiteral("_replicate"), fallback);
        return;
    }
    m_fallback.clear();
    ui->f_replicate_progressbar->hide();
    // An answer without "ok", an empty one included, converts to false and counts as failed.
    if (!data.value(QStringLiteral("ok")).toBool()) {
        // A failed replication leaves the database as it is: setting it up
        // now would make a half-filled database look like a new one.
        ui->f_message->setText(tr("Some error occured during replication: %1")
                                   .arg(data.value(QStringLiteral("error")).toString()));
        INITWIZARD::allowBackPastCommit(wizard());
        emit completeChanged();
        return;
    }

    // Runs only after the copy has succeeded, and with the local login, as it works on the target.
    DB_CREATE creator(this);
    const bool ready
        = creator.create(field(QStringLiteral("f_localdb_hostname")).toString().trimmed().toUtf8(),
            field(QStringLiteral("f_localdb_port")).toInt(), field(QStringLiteral("f_localdb_ssl")).toBool(),
            field(QStringLiteral("f_localdb_database")).toString().toUtf8(),
            field(QStringLiteral("f_localdb_user")).toString().toUtf8(),
            field(QStringLiteral("f_localdb_password")).toString().toUtf8());
    if (!ready) {
        ui->f_message->setText(tr("The data are replicated, but the database could not be set up for Orvi."));
        INITWIZARD::allowBackPastCommit(wizard());
        emit completeChanged();
        return;
    }
    ui->f_message->setText(tr("Replication complete."));
    // Set before the signal, because QWizard answers completeChanged by asking isComplete.
    m_replicated = true;
    emit completeChanged();
}

bool INITWIZARD_replicate::isComplete() const
{
    return m_replicated;
}

int INITWIZARD_replicate::nextId() const
{
    return INITWIZARD::PageUserExists;
}
