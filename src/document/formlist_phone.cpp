/*
 * Adds dialling to a pair list of numbers and notes. The Call action, shared by the tool button
 * and the view, runs slotCall(), which takes the number from the current row and the caller's id
 * from the enclosing document window, then hands both to the call service. Without a number or a
 * service it does nothing.
 */
#include "document/formlist_phone.h"

#include "document/document.h"
#include "document/document_form.h"
#include "document/document_services.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QToolButton>

FORMLIST_PHONE_MODEL::FORMLIST_PHONE_MODEL(QObject *parent)
    : FORMLIST_ROW_MODEL(
        { QStringLiteral("app-orvi/phone"), QStringLiteral("phone"), QStringLiteral("note"), false, false },
        parent)
{
}

FORMLIST_PHONE::FORMLIST_PHONE(QWidget *parent) : FORMLIST_PAIRS(parent)
{
    actionCall = new QAction(QIcon(QStringLiteral(":/phone.svg")), tr("Call"), this);
    connect(actionCall, &QAction::triggered, this, &FORMLIST_PHONE::slotCall);
    actionCall->setEnabled(DOCUMENT_SERVICES::current().call);
    callButton = new QToolButton(this);
    callButton->setDefaultAction(actionCall);
    addToolWidget(callButton);
    view()->addAction(actionCall);
}

QString FORMLIST_PHONE::listName()
{
    return QStringLiteral("formlist_phone");
}

FORMLIST_ROW_MODEL *FORMLIST_PHONE::newModel()
{
    return new FORMLIST_PHONE_MODEL(this);
}

QStringList FORMLIST_PHONE::headerTitles()
{
    return { tr("Phone"), tr("Note") };
}

QString FORMLIST_PHONE::callNumber() const
{
    const QModelIndex current = view()->currentIndex();
    // The current cell decides, not the selection, so a current cell in the note column still
    // yields the number beside it.
    if (!current.isValid() || !model)
        return QString();
    return model->index(current.row(), 0).data(Qt::DisplayRole).toString();
}

QByteArray FORMLIST_PHONE::callerId() const
{
    // The nearest DOCUMENT above the list settles the result, even when its form is null. A
    // document without an "_id" gives an empty id, and slotCall() still dials with it.
    for (QObject *ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        if (auto *window = qobject_cast<DOCUMENT *>(ancestor))
            return window->form ? window->form->toMap().value(QStringLiteral("_id")).toByteArray()
                                : QByteArray();
    }
    return QByteArray();
}

void FORMLIST_PHONE::slotCall()
{
    const QString number = callNumber();
    if (number.isEmpty() || !DOCUMENT_SERVICES::current().call)
        return;
    DOCUMENT_SERVICES::current().call(number, callerId());
}
