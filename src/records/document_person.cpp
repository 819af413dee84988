/*
 * Gives the window its person form and guards the save: slotSave() reaches the base class only
 * when the birthday can be read.
 */
#include "records/document_person.h"

#include "records/document_person_form.h"
#include "widgets/dialoganswerer.h"

DOCUMENT_PERSON::DOCUMENT_PERSON(QWidget *parent) : DOCUMENT(parent)
{
    personForm = new DOCUMENT_PERSON_form(this);
    setForm(personForm);
}

QString DOCUMENT_PERSON::settingsName() const
{
    return QStringLiteral("document_person");
}

void DOCUMENT_PERSON::slotSave()
{
    // This must come before the save, because toMap() turns an unreadable birthday into empty
    // text.
    if (!personForm->birthdayReadable()) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Birthday not understood"),
            tr("The birthday is not a date. Correct it or clear the field, then save again."));
        focusField(personForm->birthdayField());
        return;
    }
    DOCUMENT::slotSave();
}
