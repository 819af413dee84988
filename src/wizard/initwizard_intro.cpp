/*
 * Builds the form and deletes it with the page, leaving navigation to QWizardPage.
 */
#include "wizard/initwizard_intro.h"

#include "ui_initwizard_intro.h"

INITWIZARD_intro::INITWIZARD_intro(QWidget *parent) : QWizardPage(parent), ui(new Ui::INITWIZARD_intro)
{
    ui->setupUi(this);
}

INITWIZARD_intro::~INITWIZARD_intro()
{
    delete ui;
}
