/*
 * Supplies the address-and-note variant of the pair list and its Mail action, while loading and
 * saving stay in FORMLIST_PAIRS. Triggering the action runs slotSendMail(), which gathers the
 * recipients with mailAddresses() and passes them to the writeMail service. That service is
 * consulted twice: when the list is built, to enable the action, and again when the action fires.
 */
#include "document/formlist_email.h"

#include "document/document_services.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QToolButton>

FORMLIST_EMAIL_MODEL::FORMLIST_EMAIL_MODEL(QObject *parent)
    : FORMLIST_ROW_MODEL(
        { QStringLiteral("app-orvi/email"), QStringLiteral("email"), QStringLiteral("note"), false, true },
        parent)
{
}

FORMLIST_EMAIL::FORMLIST_EMAIL(QWidget *parent) : FORMLIST_PAIRS(parent)
{
    auto *button = new QToolButton(this);
    actionMail = new QAction(QIcon(QStringLiteral(":/email.svg")), tr("Mail"), this);
    actionMail->setToolTip(tr("Send an email to the address"));
    connect(actionMail, &QAction::triggered, this, &FORMLIST_EMAIL::slotSendMail);
    // Sampled once, so writeMail has to be in place before the list is built for Mail to be
    // enabled.
    actionMail->setEnabled(DOCUMENT_SERVICES::current().writeMail);
    button->setDefaultAction(actionMail);
    addToolWidget(button);
}

QString FORMLIST_EMAIL::listName()
{
    return QStringLiteral("formlist_email");
}

FORMLIST_ROW_MODEL *FORMLIST_EMAIL::newModel()
{
    return new FORMLIST_EMAIL_MODEL(this);
}

QStringList FORMLIST_EMAIL::headerTitles()
{
    return { tr("Email"), tr("Note") };
}

QStringList FORMLIST_EMAIL::mailAddresses() const
{
    QStringList addresses;
    if (!model)
        return addresses;
    QList<int> rows;
    const QModelIndexList selected
        = view()->selectionModel() ? view()->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty()) {
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(row);
    } else {
        for (const QModelIndex &index : selected)
            rows.append(index.row());
    }
    // A row whose two cells are both selected stands in rows twice. Comparing the address drops
    // that repeat and also merges different rows that hold the same address.
    for (const int row : qAsConst(rows)) {
        const QString address = model->index(row, 0).data(Qt::DisplayRole).toString();
        if (!addresses.contains(address))
            addresses.append(address);
    }
    return addresses;
}

void FORMLIST_EMAIL::slotSendMail()
{
    if (DOCUMENT_SERVICES::current().writeMail)
        DOCUMENT_SERVICES::current().writeMail(mailAddresses());
}
