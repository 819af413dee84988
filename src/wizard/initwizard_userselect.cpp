/*
 * Splits the road between a new and an existing person. INITWIZARD_usercomplete reads f_user_new
 * again to decide whether a person has to be stored.
 */
#include "wizard/initwizard_userselect.h"

#include "ui_initwizard_userselect.h"
#include "wizard/initwizard.h"

INITWIZARD_userselect::INITWIZARD_userselect(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::INITWIZARD_userselect)
{
    ui->setupUi(this);
    registerField(QStringLiteral("f_user_new"), ui->f_user_new);
}

INITWIZARD_userselect::~INITWIZARD_userselect()
{
    delete ui;
}

void INITWIZARD_userselect::initializePage() { }

int INITWIZARD_userselect::nextId() const
{
    return ui->f_user_new->isChecked() ? INITWIZARD::PageUserNew : INITWIZARD::PageUserExists;
}
