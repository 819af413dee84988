/*
 * Collects address and login of the working database and lets the user move on only when it suits
 * the chosen installation type. An edit passes through slotFormChanged, which makes QWizard ask
 * isComplete again; that looks at the form alone. Next then runs validatePage, which asks the
 * server itself: first its root, then the database and, where one has to be made without a full
 * login, the roles of the session. The widgets are registered as wizard fields, which is how later
 * pages read the values.
 */
#include "wizard/initwizard_localdb.h"

#include "database/request.h"
#include "ui_initwizard_localdb.h"
#include "wizard/initwizard.h"

INITWIZARD_localdb::INITWIZARD_localdb(QWidget *parent) : QWizardPage(parent), ui(new Ui::INITWIZARD_localdb)
{
    ui->setupUi(this);
    connect(ui->f_localdb_database, &QLineEdit::textChanged, this, &INITWIZARD_localdb::slotFormChanged);
    connect(ui->f_localdb_hostname, &QLineEdit::textChanged, this, &INITWIZARD_localdb::slotFormChanged);
    connect(ui->f_localdb_user, &QLineEdit::textChanged, this, &INITWIZARD_localdb::slotFormChanged);
    connect(ui->f_localdb_password, &QLineEdit::textChanged, this, &INITWIZARD_localdb::slotFormChanged);
    connect(ui->f_localdb_port, qOverload<int>(&QSpinBox::valueChanged), this,
        &INITWIZARD_localdb::slotFormChanged);
    connect(ui->f_localdb_ssl, &QCheckBox::stateChanged, this, &INITWIZARD_localdb::slotFormChanged);

    // The object names of the widgets become the field names, so renaming a widget in the form
    // breaks the pages that read it by name. None is registered as mandatory here; isComplete
    // makes its own check.
    for (QWidget *field : INITWIZARD::connectionFields(this, QStringLiteral("local")))
        registerField(field->objectName(), field);
}

INITWIZARD_localdb::~INITWIZARD_localdb()
{
    delete ui;
}

void INITWIZARD_localdb::initializePage()
{
    const QString creating = tr("The user should have the rights to create database. If you want to use your "
                                "own PC as a local database server, you should left both fields empty.");
    // The type is chosen on another page, so the texts are set on entry and not in the
    // constructor. With none of the three types set the labels keep the text they have.
    if (field(QStringLiteral("f_type_existing")).toBool()) {
        ui->f_label->setText(tr("Please, fill the information about your existing database.\n\nAlthough the "
                                "database is called 'local' here, it can reside on other computer, typically "
                                "some server located in internet or intranet.\n\n"));
        ui->f_label_user->setText(tr("The user should have the rights to access the database."));
    } else if (field(QStringLiteral("f_type_new")).toBool()) {
        ui->f_label->setText(
            tr("Please, fill the information about your new database.\n\nThe database server "
               "must be running on the set location and the database set must not exist. The "
               "database will be created during the install process.\n\n"));
        ui->f_label_user->setText(creating);
    } else if (field(QStringLiteral("f_type_remote")).toBool()) {
        ui->f_label->setText(
            tr("Please, fill the information about your new database.\n\nThe database server "
               "must be running on the set location and the database set must not exist. The "
               "database will be created during the install process.\n\nData to your local "
               "database will be replicated from remote database.\n\n"));
        ui->f_label_user->setText(creating);
    }
}

// The inherited version would reset the fields registered here to the values they had before the
// page was entered.
void INITWIZARD_localdb::cleanupPage() { }

bool INITWIZARD_localdb::isComplete() const
{
    // Blanks alone count as empty. A missing login does not hold Next back: whether the server can
    // do without one is found out in validatePage.
    return !ui->f_localdb_database->text().trimmed().isEmpty()
        && !ui->f_localdb_hostname->text().trimmed().isEmpty() && ui->f_localdb_port->value() != 0;
}

bool INITWIZARD_localdb::validatePage()
{
    ui->f_message->setText(tr("Testing..."));
    const bool existing = field(QStringLiteral("f_type_existing")).toBool();

    REQUEST request;
    INITWIZARD::connectTo(&request, wizard(), QStringLiteral("local"), false);

    // The empty path asks for the root of the server. A refused login is looked for first, since
    // such an answer carries no greeting and would otherwise be reported as a missing server.
    const QVariantMap root = request.get(QByteArray());
    if (!INITWIZARD::loginRefusal(request, root).isEmpty()) {
        ui->f_message->setText(INITWIZARD::loginRefusal(request, root));
        return false;
    }
    // Kept before the database is requested: after that request the same call serves to name the
    // database in the messages.
    const QString serverUrl = INITWIZARD::shownUrl(request);
    // CouchDB greets with this word at its root. Without an answer the value is an empty string,
    // so an unreachable server ends here as well.
    if (root.value(QStringLiteral("couchdb")).toString() != QLatin1String("Welcome")) {
        ui->f_message->setText(tr("No database server found on url %1").arg(serverUrl));
        return false;
    }

    const QVariantMap database = request.get(ui->f_localdb_database->text().trimmed().toUtf8());
    if (!INITWIZARD::loginRefusal(request, database).isEmpty()) {
        ui->f_message->setText(INITWIZARD::loginRefusal(request, database));
        return false;
    }
    // A missing database and an empty one both convert to 0 documents; only the presence of
    // doc_count tells them apart.
    const bool counted = database.contains(QStringLiteral("doc_count"));
    const qlonglong documents = database.value(QStringLiteral("doc_count")).toLongLong();
    if (counted && documents > 0 && !existing) {
        ui->f_message->setText(
            tr("Database %1 already exists and is not empty").arg(INITWIZARD::shownUrl(request)));
        return false;
    }
    // With 12 documents a new installation was refused above, while an existing one is accepted
    // here. Past this point the database is missing or empty.
    if (counted && documents != 0) {
        ui->f_message->clear();
        return true;
    }
    if (existing) {
        ui->f_message->setText(
            tr("Database %1 does not exist or it is empty").arg(INITWIZARD::shownUrl(request)));
        return false;
    }
    // The database is to be made. Without a login only a server that
    // gives everybody its administrator's rights makes it (CouchDB 3 has
    // an administrator from its installation on): such a road would end
    // on a later page, where the user can no longer change the login.
    if (!counted && (request.user.isEmpty() || request.password.isEmpty())) {
        // An empty database that is already there skips this question, as nothing has to be made.
        // The session names the roles the server grants to this very login, or to a request
        // without one.
        const QVariantMap session = request.get(QByteArrayLiteral("_session"));
        const QVariantList roles
            = session.value(QStringLiteral("userCtx")).toMap().value(QStringLiteral("roles")).toList();
        if (!roles.contains(QStringLiteral("_admin"))) {
            ui->f_message->setText(tr("The database server on url %1 makes databases only for its "
                                      "administrators: please, give the user name and password of one.")
                                       .arg(serverUrl));
            return false;
        }
    }
    ui->f_message->clear();
    return true;
}

int INITWIZARD_localdb::nextId() const
{
    return INITWIZARD::PageRemoteDb;
}

void INITWIZARD_localdb::slotFormChanged()
{
    emit completeChanged();
}
