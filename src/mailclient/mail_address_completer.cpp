/*
 * Fills a popup completer once, at construction, with the addresses of the granted contacts; later
 * changes to the address book do not reach it.
 */
#include "mailclient/mail_address_completer.h"

#include "mailclient/mail_contactlist.h"

#include <QStringListModel>

MAIL_address_completer::MAIL_address_completer(QObject *parent) : QCompleter(parent)
{
    setCaseSensitivity(Qt::CaseInsensitive);
    setCompletionMode(QCompleter::PopupCompletion);
    m_model = new QStringListModel(this);
    QStringList addresses;
    // Prepending turns the view's order round: A, B, C is stored as C, B, A.
    for (const QVariant &v : MAIL_CONTACTLIST::readContacts())
        addresses.prepend(v.toMap().value(QStringLiteral("mail")).toString());
    m_model->setStringList(addresses);
    setModel(m_model);
}
