/*
 * Builds the note form and installs it in the window.
 */
#include "records/document_note.h"

#include "records/document_note_form.h"

DOCUMENT_NOTE::DOCUMENT_NOTE(QWidget *parent) : DOCUMENT(parent)
{
    noteForm = new DOCUMENT_NOTE_form(this);
    setForm(noteForm);
}
