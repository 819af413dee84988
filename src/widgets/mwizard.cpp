/*
 * Gives the wizards built on it a common look, set once in the constructor before a derived class
 * adds anything of its own.
 */
#include "widgets/mwizard.h"

#include "widgets/windowplacement.h"

#include <QPixmap>

MWizard::MWizard(QWidget *parent, Qt::WindowFlags flags) : QWizard(parent, flags)
{
    keepWindowOnScreen(this, parent);
    // Left alone, Qt picks the style by platform, and not every style shows the logo pixmap set
    // below.
    setWizardStyle(QWizard::ClassicStyle);
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/orvi-logo-big.svg")));
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setOption(QWizard::NoBackButtonOnLastPage, true);
    setOption(QWizard::DisabledBackButtonOnLastPage, true);

    setButtonText(QWizard::BackButton, tr("< &Back"));
    setButtonText(QWizard::NextButton, tr("&Next >"));
    setButtonText(QWizard::CommitButton, tr("&Commit >"));
    setButtonText(QWizard::FinishButton, tr("&Finish"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));
    setButtonText(QWizard::HelpButton, tr("&Help"));
}
