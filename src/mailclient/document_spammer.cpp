/*
 * Ties a document window to the newsletter form it creates and installs, so that the window's
 * email command starts a run.
 */
#include "mailclient/document_spammer.h"

#include "mailclient/document_spammer_form.h"

DOCUMENT_SPAMMER::DOCUMENT_SPAMMER(QWidget *parent) : DOCUMENT(parent)
{
    spammerForm = new DOCUMENT_SPAMMER_form(this);
    setForm(spammerForm);
}

QString DOCUMENT_SPAMMER::settingsName() const
{
    return QStringLiteral("document_spammer");
}

void DOCUMENT_SPAMMER::slotEmail()
{
    spammerForm->sendNewsletter();
}
