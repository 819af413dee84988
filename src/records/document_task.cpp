/*
 * Builds the task window by handing a DOCUMENT its task form.
 */
#include "records/document_task.h"

#include "records/document_task_form.h"

DOCUMENT_TASK::DOCUMENT_TASK(QWidget *parent) : DOCUMENT(parent)
{
    taskForm = new DOCUMENT_TASK_form(this);
    setForm(taskForm);
}
