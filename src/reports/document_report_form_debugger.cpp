/*
 * Puts a QWebInspector into a dialog laid out by a Designer form. setPage() binds the inspector to
 * a page and makes it visible.
 */
#include "reports/document_report_form_debugger.h"

#include "ui_document_report_form_debugger.h"

#include <QWebInspector>

DOCUMENT_REPORT_form_debugger::DOCUMENT_REPORT_form_debugger(QWidget *form)
    : QDialog(form), ui(new Ui::DOCUMENT_REPORT_form_debugger)
{
    ui->setupUi(this);
    m_inspector = new QWebInspector(this);
    ui->f_layout1->addWidget(m_inspector);
}

DOCUMENT_REPORT_form_debugger::~DOCUMENT_REPORT_form_debugger()
{
    // Only ui is deleted by hand; the inspector goes with its parent, this dialog.
    delete ui;
}

void DOCUMENT_REPORT_form_debugger::setPage(QWebPage *page)
{
    m_inspector->setPage(page);
    m_inspector->show();
}

void DOCUMENT_REPORT_form_debugger::accept()
{
    hide();
}

void DOCUMENT_REPORT_form_debugger::reject()
{
    hide();
}
