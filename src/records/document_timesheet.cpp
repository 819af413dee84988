/*
 * Builds the timesheet window around its form and passes the trackable tick on to it.
 */
#include "records/document_timesheet.h"

#include "records/document_timesheet_form.h"

DOCUMENT_TIMESHEET::DOCUMENT_TIMESHEET(QWidget *parent) : DOCUMENT(parent)
{
    timesheetForm = new DOCUMENT_TIMESHEET_form(this);
    setForm(timesheetForm);
}

void DOCUMENT_TIMESHEET::setTrackable(bool trackable)
{
    // Without a timesheet form in place the call has no effect.
    if (auto *sheet = qobject_cast<DOCUMENT_TIMESHEET_form *>(form))
        sheet->setTrackable(trackable);
}
