/*
 * Ties the print and mail actions of the window to the report form, which does the work, and
 * switches both off while the page's script reports a running job.
 */
#include "reports/document_report.h"

#include "document/document_services.h"
#include "reports/document_report_form.h"

#include <QAction>

DOCUMENT_REPORT::DOCUMENT_REPORT(QWidget *parent) : DOCUMENT(parent)
{
    reportForm = new DOCUMENT_REPORT_form(this);
    setForm(reportForm);
    // The base leaves printing off after a load; this window prints its
    // page itself.
    connect(this, &DOCUMENT::documentLoaded, this, [this] { updateActions(); });
}

void DOCUMENT_REPORT::updateActions()
{
    actionPrint->setEnabled(!m_working);
    actionEmail->setEnabled(!m_working && DOCUMENT_SERVICES::current().sendFileByMail);
}

void DOCUMENT_REPORT::slotPrint()
{
    reportForm->slotPrint();
}

void DOCUMENT_REPORT::slotEmail()
{
    reportForm->slotEmail();
}

void DOCUMENT_REPORT::slotJobBegin()
{
    // Set first so that updateActions(), should a load finish during the job, keeps both actions
    // off.
    m_working = true;
    actionPrint->setEnabled(false);
    actionEmail->setEnabled(false);
}

void DOCUMENT_REPORT::slotJobEnd()
{
    m_working = false;
    updateActions();
}
