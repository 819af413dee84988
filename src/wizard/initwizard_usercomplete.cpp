/*
 * Backs the person fields that the other user pages write through setField(), and stores a new
 * person when Next is pressed. validatePage() works in a fixed order: names, then an id from the
 * server, then the document under that id. Each step that fails shows its reason and holds the
 * wizard on this page. The new id stays in f_user_id only once the server has confirmed the
 * document.
 */
#include "wizard/initwizard_usercomplete.h"

#include "database/request.h"
#include "store/fields_person.h"
#include "ui_initwizard_usercomplete.h"
#include "wizard/initwizard.h"

#include <QLineEdit>
#include <QScopedPointer>

namespace {

// Makes an edit that only backs a wizard field: registerField() needs a widget to hold the value,
// though the page shows none for it. The parent owns the edit, so the destructor has no need to
// delete it.
QLineEdit *hiddenEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->hide();
    return edit;
}

} // namespace

INITWIZARD_usercomplete::INITWIZARD_usercomplete(QWidget *parent)
    : QWizardPage(parent)
    , ui(new Ui::INITWIZARD_usercomplete)
    , m_email(hiddenEdit(this, QStringLiteral("f_user_email")))
    , m_phone(hiddenEdit(this, QStringLiteral("f_user_phone")))
    , m_id(hiddenEdit(this, QStringLiteral("f_user_id")))
{
    ui->setupUi(this);
    registerField(QStringLiteral("f_user_firstname"), ui->f_user_firstname);
    registerField(QStringLiteral("f_user_surname"), ui->f_user_surname);
    registerField(QStringLiteral("f_user_displayname"), ui->f_user_displayname);
    registerField(QStringLiteral("f_user_email"), m_email);
    registerField(QStringLiteral("f_user_phone"), m_phone);
    registerField(QStringLiteral("f_user_id"), m_id);
}

INITWIZARD_usercomplete::~INITWIZARD_usercomplete()
{
    delete ui;
}

void INITWIZARD_usercomplete::cleanupPage()
{
    ui->f_message->clear();
}

bool INITWIZARD_usercomplete::validatePage()
{
    // An existing person, or any person on the f_type_remote road, passes with f_user_id as it
    // stands; nothing is written.
    if (!field(QStringLiteral("f_user_new")).toBool() || field(QStringLiteral("f_type_remote")).toBool())
        return true;

    const QString firstname = field(QStringLiteral("f_user_firstname")).toString();
    const QString surname = field(QStringLiteral("f_user_surname")).toString();
    if (firstname.trimmed().isEmpty() || surname.trimmed().isEmpty()) {
        ui->f_message->setText(tr("Please, fill the first name and the surname of the new person."));
        return false;
    }

    QScopedPointer<REQUEST> request(new REQUEST);
    INITWIZARD::connectTo(request.data(), wizard(), QStringLiteral("local"), true);
    QString database = request->url();
    // Drops the last character of the request's URL; the rest only names the database in the
    // messages.
    database.chop(1);

    const QByteArray id = request->uuid();
    if (id.isEmpty()) {
        setField(QStringLiteral("f_user_id"), QString());
        ui->f_message->setText(tr("Could not get a new document id from database %1").arg(database));
        return false;
    }
    setField(QStringLiteral("f_user_id"), QString::fromUtf8(id));

    QVariantMap person;
    person.insert(PersonFields::id, field(QStringLiteral("f_user_id")).toString().toUtf8());
    person.insert(PersonFields::firstname, firstname);
    person.insert(PersonFields::surname, surname);
    person.insert(PersonFields::displayname, field(QStringLiteral("f_user_displayname")).toString());
    // E-mail and phone are each stored as a list holding one map under the same key as the list,
    // so a phone of 123 becomes a list with { phone: 123 }. An empty field still gives one entry,
    // with empty text.
    person.insert(PersonFields::email,
        QVariantList { QVariantMap { { PersonFields::email, field(QStringLiteral("f_user_email")) } } });
    person.insert(PersonFields::phone,
        QVariantList { QVariantMap { { PersonFields::phone, field(QStringLiteral("f_user_phone")) } } });
    person.insert(PersonFields::doctype, QStringLiteral("person"));

    const QVariantMap answer = request->put(person);
    // A missing "ok" reads as false, so an empty answer counts as a failure. The id is taken back,
    // or the field would name a document that was not stored.
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        setField(QStringLiteral("f_user_id"), QString());
        QString reason = answer.value(QStringLiteral("reason")).toString();
        if (reason.isEmpty())
            reason = answer.value(QStringLiteral("error")).toString();
        ui->f_message->setText(tr("Could not store the person in database %1: %2").arg(database, reason));
        return false;
    }
    ui->f_message->clear();
    return true;
}

int INITWIZARD_usercomplete::nextId() const
{
    return INITWIZARD::PageThanks;
}
