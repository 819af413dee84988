/*
 * Gives the window its project form, kept in projectForm for callers.
 */
#include "records/document_project.h"

#include "records/document_project_form.h"

DOCUMENT_PROJECT::DOCUMENT_PROJECT(QWidget *parent) : DOCUMENT(parent)
{
    projectForm = new DOCUMENT_PROJECT_form(this);
    setForm(projectForm);
}
