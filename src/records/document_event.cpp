/*
 * Gives the event window its form and keeps a pointer.
 */
#include "records/document_event.h"

#include "records/document_event_form.h"

DOCUMENT_EVENT::DOCUMENT_EVENT(QWidget *parent) : DOCUMENT(parent)
{
    eventForm = new DOCUMENT_EVENT_form(this);
    setForm(eventForm);
}
