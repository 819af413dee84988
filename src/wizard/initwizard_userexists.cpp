/*
 * Lists the persons of the working database and makes the chosen row the user. initializePage()
 * fills the model with one request to the server; after that each change of the current row copies
 * the id and names from the model into the person fields. Next depends on the selection, not on
 * the current row, so both signals of the selection model matter.
 */
#include "wizard/initwizard_userexists.h"

#include "database/request.h"
#include "store/fields_person.h"
#include "ui_initwizard_userexists.h"
#include "wizard/initwizard.h"

#include <QScopedPointer>
#include <QStandardItemModel>

INITWIZARD_userexists::INITWIZARD_userexists(QWidget *parent)
    : QWizardPage(parent), ui(new Ui::INITWIZARD_userexists), m_model(new QStandardItemModel(0, 3, this))
{
    ui->setupUi(this);
    m_model->setHorizontalHeaderLabels({ tr("Firstname"), tr("Surname"), tr("Displayname") });
    ui->f_treeview->setModel(m_model);
    // The selection model belongs to the model just set: connecting before setModel() would leave
    // the slots on one the view no longer uses.
    connect(ui->f_treeview->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &INITWIZARD_userexists::slotCurrentSelectionChanged);
    // A click makes the row current before it selects it.
    connect(ui->f_treeview->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &QWizardPage::completeChanged);
}

INITWIZARD_userexists::~INITWIZARD_userexists()
{
    delete ui;
}

void INITWIZARD_userexists::initializePage()
{
    QScopedPointer<REQUEST> request(new REQUEST);
    INITWIZARD::connectTo(request.data(), wizard(), QStringLiteral("local"), true);
    const QVariantList rows = request->get(QByteArrayLiteral("_design/lists/_view/persons-only"))
                                  .value(QStringLiteral("rows"))
                                  .toList();

    // Removes the rows only; clear() would take the header labels with them.
    m_model->removeRows(0, m_model->rowCount());
    for (const QVariant &item : rows) {
        const QVariantMap row = item.toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        auto *first = new QStandardItem(value.value(PersonFields::firstname).toString());
        // The document id travels in the first column's UserRole, where
        // slotCurrentSelectionChanged() picks it up.
        first->setData(row.value(QStringLiteral("key")).toString().toUtf8(), Qt::UserRole);
        // Each row goes in at the top, so the answer's a, b, c stand in the model as c, b, a.
        m_model->insertRow(0,
            { first, new QStandardItem(value.value(PersonFields::surname).toString()),
                new QStandardItem(value.value(PersonFields::displayname).toString()) });
    }
}

bool INITWIZARD_userexists::isComplete() const
{
    return ui->f_treeview->selectionModel()->hasSelection();
}

int INITWIZARD_userexists::nextId() const
{
    return INITWIZARD::PageUserComplete;
}

// An invalid current index, as when the list is emptied, leaves the person fields untouched.
void INITWIZARD_userexists::slotCurrentSelectionChanged(
    const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    if (!current.isValid())
        return;
    const int row = current.row();
    setField(QStringLiteral("f_user_id"),
        QString::fromUtf8(m_model->index(row, 0).data(Qt::UserRole).toByteArray()));
    setField(QStringLiteral("f_user_firstname"), m_model->index(row, 0).data().toString());
    setField(QStringLiteral("f_user_surname"), m_model->index(row, 1).data().toString());
    setField(QStringLiteral("f_user_displayname"), m_model->index(row, 2).data().toString());
    // The list holds neither e-mail nor phone; text typed earlier for a new person would otherwise
    // stay with this one.
    setField(QStringLiteral("f_user_email"), QString());
    setField(QStringLiteral("f_user_phone"), QString());
    emit completeChanged();
}
