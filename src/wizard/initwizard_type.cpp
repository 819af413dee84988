/*
 * Offers the installation types as wizard fields; only the default type goes straight to
 * PageCreate, the other three enter their common road at PageLocalDb.
 */
#include "wizard/initwizard_type.h"

#include "ui_initwizard_type.h"
#include "wizard/initwizard.h"

INITWIZARD_type::INITWIZARD_type(QWidget *parent) : QWizardPage(parent), ui(new Ui::INITWIZARD_type)
{
    ui->setupUi(this);
    // A type is checked from the start, which is why isComplete() can answer true without looking
    // at the choice.
    ui->f_type_default->setChecked(true);
    registerField(QStringLiteral("f_type_default"), ui->f_type_default);
    registerField(QStringLiteral("f_type_new"), ui->f_type_new);
    registerField(QStringLiteral("f_type_remote"), ui->f_type_remote);
    registerField(QStringLiteral("f_type_existing"), ui->f_type_existing);
}

INITWIZARD_type::~INITWIZARD_type()
{
    delete ui;
}

void INITWIZARD_type::initializePage() { }

void INITWIZARD_type::cleanupPage() { }

bool INITWIZARD_type::isComplete() const
{
    return true;
}

int INITWIZARD_type::nextId() const
{
    return ui->f_type_default->isChecked() ? INITWIZARD::PageCreate : INITWIZARD::PageLocalDb;
}
