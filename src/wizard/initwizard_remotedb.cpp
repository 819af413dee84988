/*
 * Takes the address of the partner database, tests it and sends the wizard on by installation
 * type. For a replicated installation isComplete holds the button back until the address is filled
 * in; for the other types the page can be left empty, and validatePage then skips the test.
 * Otherwise validatePage asks the server for its root and then for the database, and a failure
 * keeps the user on the page. nextId is where the ways of the installation types part.
 */
#include "wizard/initwizard_remotedb.h"

#include "database/request.h"
#include "ui_initwizard_remotedb.h"
#include "wizard/initwizard.h"

INITWIZARD_remotedb::INITWIZARD_remotedb(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::INITWIZARD_remotedb)
{
    ui->setupUi(this);
    connect(ui->f_remotedb_database, &QLineEdit::textChanged, this, &INITWIZARD_remotedb::slotFormChanged);
    connect(ui->f_remotedb_hostname, &QLineEdit::textChanged, this, &INITWIZARD_remotedb::slotFormChanged);
    connect(ui->f_remotedb_user, &QLineEdit::textChanged, this, &INITWIZARD_remotedb::slotFormChanged);
    connect(ui->f_remotedb_password, &QLineEdit::textChanged, this, &INITWIZARD_remotedb::slotFormChanged);
    connect(ui->f_remotedb_port, qOverload<int>(&QSpinBox::valueChanged), this,
        &INITWIZARD_remotedb::slotFormChanged);
    // QWizard does not let the user go back past a commit page once it is left. Later pages that
    // fail undo this through allowBackPastCommit.
    setCommitPage(true);

    for (QWidget *field : INITWIZARD::connectionFields(this, QStringLiteral("remote")))
        registerField(field->objectName(), field);
}

INITWIZARD_remotedb::~INITWIZARD_remotedb()
{
    delete ui;
}

void INITWIZARD_remotedb::initializePage()
{
    if (field(QStringLiteral("f_type_remote")).toBool()) {
        ui->f_label->setText(tr("Please, fill the information about your existing remote database.\n\nThe "
                                "database server must be running on the set location and the database set "
                                "must exist.\n\nData to your local database will be replicated from the "
                                "remote database.\n\n"));
    } else {
        ui->f_label->setText(
            tr("Please, fill the information about your remote database.\n\nRemote database "
               "resides typically on some server in internet or intranet but you can set here "
               "also the database on the colegue's PC you want to synchronize data with.\n\n"
               "If you have no such remote database, you can leave the fields empty.\n\n"));
    }
}

// Overridden empty because QWizardPage would put the registered fields back to their earlier
// values.
void INITWIZARD_remotedb::cleanupPage() { }

bool INITWIZARD_remotedb::isComplete() const
{
    // Must agree with validatePage: here an address may be missing for the other types, there a
    // missing one is passed without a test.
    if (!field(QStringLiteral("f_type_remote")).toBool())
        return true;
    return !ui->f_remotedb_database->text().trimmed().isEmpty()
        && !ui->f_remotedb_hostname->text().trimmed().isEmpty() && ui->f_remotedb_port->value() != 0;
}

bool INITWIZARD_remotedb::validatePage()
{
    const QString database = ui->f_remotedb_database->text().trimmed();
    // A half-filled address counts as no partner: a host name without a database name goes on
    // untested. Clearing the message removes an error left from an earlier try.
    if (database.isEmpty() || ui->f_remotedb_hostname->text().trimmed().isEmpty()
        || ui->f_remotedb_port->value() < 1) {
        ui->f_message->clear();
        return true;
    }
    ui->f_message->setText(tr("Testing..."));

    REQUEST request;
    INITWIZARD::connectTo(&request, wizard(), QStringLiteral("remote"), false);

    const QVariantMap root = request.get(QByteArray());
    // Checked before the greeting, so that a wrong login is reported as such and not as a missing
    // server.
    if (!INITWIZARD::loginRefusal(request, root).isEmpty()) {
        ui->f_message->setText(INITWIZARD::loginRefusal(request, root));
        return false;
    }
    if (root.value(QStringLiteral("couchdb")).toString() != QLatin1String("Welcome")) {
        ui->f_message->setText(tr("No database server found on url %1").arg(INITWIZARD::shownUrl(request)));
        return false;
    }
    const QVariantMap answer = request.get(database.toUtf8());
    if (!INITWIZARD::loginRefusal(request, answer).isEmpty()) {
        ui->f_message->setText(INITWIZARD::loginRefusal(request, answer));
        return false;
    }
    // The partner is never created here, so a missing database is an error. An empty map means
    // that no usable answer came and is treated alike. The number of documents does not matter.
    if (answer.contains(QStringLiteral("error")) || answer.isEmpty()) {
        ui->f_message->setText(tr("Could not connect to database %1").arg(INITWIZARD::shownUrl(request)));
        return false;
    }
    ui->f_message->clear();
    return true;
}

int INITWIZARD_remotedb::nextId() const
{
    if (field(QStringLiteral("f_type_remote")).toBool())
        return INITWIZARD::PageReplicate;
    if (field(QStringLiteral("f_type_new")).toBool())
        return INITWIZARD::PageCreate;
    // Neither replicated nor new: the database is already there, so nothing is filled or created
    // and the search for persons follows.
    return INITWIZARD::PageDbComplete;
}

void INITWIZARD_remotedb::slotFormChanged()
{
    emit completeChanged();
}
