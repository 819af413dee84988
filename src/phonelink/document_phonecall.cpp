/*
 * Wraps the call form in a document window, passing number, name and contact id on to it; a call
 * to a stored contact is dialled before the load starts.
 */
#include "phonelink/document_phonecall.h"

#include "phonelink/document_phonecall_form.h"

DOCUMENT_PHONECALL::DOCUMENT_PHONECALL(QWidget *parent) : DOCUMENT(parent)
{
    phoneForm = new DOCUMENT_PHONECALL_form(this);
    setForm(phoneForm);
}

void DOCUMENT_PHONECALL::setCaller(const QString &number, const QString &name)
{
    phoneForm->setCaller(number, name);
}

void DOCUMENT_PHONECALL::setCallerId(const QByteArray &id)
{
    phoneForm->callerId = id;
}

DOCUMENT_PHONECALL *DOCUMENT_PHONECALL::callContact(const QString &number, const QByteArray &id)
{
    auto *window = new DOCUMENT_PHONECALL;
    window->show();
    window->setCaller(number, QString());
    // With an id present, identifyCaller skips the search by number.
    window->setCallerId(id);
    window->phoneForm->call();
    window->slotLoad(QByteArray(), QByteArray());
    return window;
}
