/*
 * Mirrors the form of a new person into the wizard's person fields on every edit, for
 * INITWIZARD_usercomplete to show and store. Just entering the page copies nothing: the fields
 * change when a text does.
 */
#include "wizard/initwizard_usernew.h"

#include "ui_initwizard_usernew.h"
#include "wizard/initwizard.h"

INITWIZARD_usernew::INITWIZARD_usernew(QWidget *parent) : QWizardPage(parent), ui(new Ui::INITWIZARD_usernew)
{
    ui->setupUi(this);
    for (QLineEdit *edit : { ui->f_user_firstname, ui->f_user_surname, ui->f_user_displayname,
             ui->f_user_email, ui->f_user_phone })
        connect(edit, &QLineEdit::textChanged, this, &INITWIZARD_usernew::slotFormChanged);
}

INITWIZARD_usernew::~INITWIZARD_usernew()
{
    delete ui;
}

void INITWIZARD_usernew::slotFormChanged()
{
    // An id in the field belongs to a person chosen or stored before, not to the one being typed;
    // INITWIZARD_usercomplete fetches a new one.
    setField(QStringLiteral("f_user_id"), QString());
    setField(QStringLiteral("f_user_firstname"), ui->f_user_firstname->text());
    setField(QStringLiteral("f_user_surname"), ui->f_user_surname->text());
    setField(QStringLiteral("f_user_displayname"), ui->f_user_displayname->text());
    setField(QStringLiteral("f_user_email"), ui->f_user_email->text());
    setField(QStringLiteral("f_user_phone"), ui->f_user_phone->text());
    emit completeChanged();
}

bool INITWIZARD_usernew::isComplete() const
{
    // Spaces alone do not count as a name.
    return !ui->f_user_firstname->text().trimmed().isEmpty()
        && !ui->f_user_surname->text().trimmed().isEmpty();
}

int INITWIZARD_usernew::nextId() const
{
    return INITWIZARD::PageUserComplete;
}
