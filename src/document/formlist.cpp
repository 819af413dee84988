/*
 * Builds the table, its buttons and the actions behind them, and leaves columns and content to
 * derived lists. The model arrives late, through slotCreateModel(), from the event loop or earlier
 * when a caller needs it, so methods that use it test for null first. Adding and deleting act on
 * the model's rows; the header layout is restored once the model is set and saved on destruction.
 */
#include "document/formlist.h"

#include "ui_formlist.h"
#include "widgets/contentwidths.h"

#include <QAction>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>

FORMLIST::FORMLIST(QWidget *parent) : QWidget(parent), ownerWidget(parent), ui(new Ui::FORMLIST)
{
    ui->setupUi(this);

    actionAdd = new QAction(QIcon(QStringLiteral(":/add.svg")), tr("Add new item"), this);
    connect(actionAdd, &QAction::triggered, this, &FORMLIST::slotAdd);
    connect(ui->f_add, &QToolButton::clicked, this, &FORMLIST::slotAdd);
    ui->f_view->addAction(actionAdd);

    actionDel = new QAction(QIcon(QStringLiteral(":/del.svg")), tr("Delete item"), this);
    connect(actionDel, &QAction::triggered, this, &FORMLIST::slotDel);
    connect(ui->f_del, &QToolButton::clicked, this, &FORMLIST::slotDel);
    ui->f_view->addAction(actionDel);

    // Built once the event loop runs: by then the form has named the
    // parent page, which names the view and its remembered header.
    QTimer::singleShot(0, this, &FORMLIST::slotCreateModel);
}

FORMLIST::~FORMLIST()
{
    ui->f_view->saveHeaderState();
    delete ui;
}

MTreeView *FORMLIST::view() const
{
    return ui->f_view;
}

QWidget *FORMLIST::addButton() const
{
    return ui->f_add;
}

void FORMLIST::createModel()
{
    model = new QStandardItemModel(this);
}

void FORMLIST::slotCreateModel()
{
    // A list filled before the event loop ran has its model already; the timer's later call must
    // not replace it and lose the rows.
    if (model)
        return;
    createModel();
    ui->f_view->setModel(model);
    ui->f_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    const QString owner = ownerWidget ? ownerWidget->objectName() : QString();
    ui->f_view->setObjectName(owner + QLatin1Char('-') + listName());
    // Widths are fitted to the contents only when no header is remembered under this name;
    // otherwise the user's widths stand.
    const bool laidOut = ui->f_view->hasStoredHeader();
    ui->f_view->restoreHeaderState();
    if (!laidOut)
        ContentWidths::fitColumnsOnFirstShow(ui->f_view);
}

void FORMLIST::addToolWidget(QWidget *widget)
{
    ui->f_button_widget->layout()->addWidget(widget);
}

void FORMLIST::resizeColumns()
{
    if (!model)
        return;
    for (int column = 0; column < model->columnCount(); ++column)
        ui->f_view->resizeColumnToContents(column);
}

void FORMLIST::slotAdd()
{
    if (!model)
        slotCreateModel();
    model->insertRow(0);
    const QModelIndex first = model->index(0, 0);
    ui->f_view->scrollTo(first);
    ui->f_view->setCurrentIndex(first);
    ui->f_view->edit(first);
}

void FORMLIST::slotDel()
{
    if (!model)
        return;
    QList<int> rows;
    for (const QModelIndex &index : ui->f_view->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    // Removing from the highest row down keeps the remaining numbers right: with rows 1 and 3,
    // taking 1 first would turn 3 into 2.
    std::sort(rows.begin(), rows.end());
    for (int i = rows.size() - 1; i >= 0; --i)
        model->removeRow(rows.at(i));
}

void FORMLIST::focusInEvent(QFocusEvent *)
{
    ui->f_add->setFocus(Qt::TabFocusReason);
}
