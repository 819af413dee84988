#include "lists/documentlist_search.h"

#include "database/busy.h"
#include "database/request.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_search_match.h"
#include "lists/mproxymodel.h"
#include "preview/document_preview_widget.h"
#include "store/document_plugins.h"
#include "ui_documentlist.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QProgressBar>
#include <QStandardItem>
#include <QToolButton>

namespace {

// Rows of several doctypes keep their doctype where the list base looks for
// a revision; search rows have none.
class SearchModel : public DOCUMENTLIST_MODEL
{
public:
    using DOCUMENTLIST_MODEL::DOCUMENTLIST_MODEL;
    QByteArray rowRevision(const QModelIndex &) const override { return QByteArray(); }
};

} // namespace

DOCUMENTLIST_SEARCH::DOCUMENTLIST_SEARCH(QWidget *parent, bool chooser)
    : DOCUMENTLIST(parent, chooser), m_regexp(QString(), Qt::CaseInsensitive, QRegExp::RegExp)
{
    struct ActionSpec
    {
        const char *icon;
        QString text;
        QString tip;
        void (DOCUMENTLIST_SEARCH::*slot)();
        const char *name;
    };
    const ActionSpec specs[] = {
        { ":/search-plus.svg", tr("Search"), tr("Search entire database and add results to list"),
            &DOCUMENTLIST_SEARCH::slotSearchPlus, "f_search_plus" },
        { ":/search-minus.svg", tr("Remove"), tr("Search current list and remove results from list"),
            &DOCUMENTLIST_SEARCH::slotSearchMinus, "f_search_minus" },
        { ":/search-narrow.svg", tr("Narrow"), tr("Search current list and show only found results"),
            &DOCUMENTLIST_SEARCH::slotSearchNarrow, "f_search_narrow" },
        { ":/search-del.svg", tr("Clear list"), tr("Clear current list"), &DOCUMENTLIST_SEARCH::slotClearList,
            "f_search_clear" },
    };
    for (const ActionSpec &spec : specs) {
        auto *action = new QAction(QIcon(QString::fromLatin1(spec.icon)), spec.text, this);
        action->setToolTip(spec.tip);
        connect(action, &QAction::triggered, this, spec.slot);
        treeView()->addAction(action);
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setDefaultAction(action);
        addButton(button);
        m_searchActions.append(action);
    }

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("f_search_progress"));
    m_progress->setOrientation(Qt::Vertical);
    m_progress->setValue(0);
    // The column is too narrow for the percentage.
    m_progress->setTextVisible(false);
    m_progress->hide();
    addWidget(m_progress);

    actionAdd->setEnabled(false);
    actionRefresh->setEnabled(false);

    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    delegate->setColumnType(ColumnText, DOCUMENTLIST_DELEGATE::ColumnHtml);
    treeView()->setItemDelegate(delegate);
}

DOCUMENTLIST_SEARCH::~DOCUMENTLIST_SEARCH() = default;

DOCUMENT *DOCUMENTLIST_SEARCH::createForm(QWidget *)
{
    return nullptr;
}

DOCUMENTLIST *DOCUMENTLIST_SEARCH::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_SEARCH(parent, chooser);
}

DOCUMENT_PREVIEW_abstract *DOCUMENTLIST_SEARCH::createPreview(QWidget *)
{
    return nullptr;
}

DOCUMENTLIST_MODEL *DOCUMENTLIST_SEARCH::createModel()
{
    return new SearchModel(this);
}

QString DOCUMENTLIST_SEARCH::doctype()
{
    return QStringLiteral("search");
}

void DOCUMENTLIST_SEARCH::setupModel(DOCUMENTLIST_MODEL *model)
{
    // No doctype: rows are dragged under their own doctypes, and nothing is
    // dropped onto the list.
    model->insertColumns(0, 3);
    model->setHeaderData(ColumnName, Qt::Horizontal, tr("Name"), Qt::EditRole);
    model->setHeaderData(ColumnField, Qt::Horizontal, tr("Field"), Qt::EditRole);
    model->setHeaderData(ColumnText, Qt::Horizontal, tr("Text"), Qt::EditRole);
}

void DOCUMENTLIST_SEARCH::initPreview()
{
    // The list shows documents of every doctype, so instead of the base's
    // preview it holds the pane with the previews of all doctypes, shown
    // from the start and loaded at once.
    auto *pane = new DOCUMENT_PREVIEW_WIDGET(this);
    m_preview = pane;
    ui->f_preview->layout()->addWidget(pane);
    connect(pane, &DOCUMENT_PREVIEW_abstract::editDoc, this,
        qOverload<QByteArray>(&DOCUMENTLIST_SEARCH::slotEdit));
}

void DOCUMENTLIST_SEARCH::slotCurrentSelectionChanged(QModelIndex current, QModelIndex previous)
{
    DOCUMENTLIST::slotCurrentSelectionChanged(current, previous);
    if (!current.isValid() || !m_preview)
        return;
    const QByteArray id = current.sibling(current.row(), 0).data(Qt::UserRole).toByteArray();
    QPointer<DOCUMENTLIST_SEARCH> self(this);
    QMetaObject::invokeMethod(m_preview, "slotLoad", Q_ARG(QByteArray, id), Q_ARG(QByteArray, QByteArray()));
    if (self)
        fitPreviewToContent();
}

void DOCUMENTLIST_SEARCH::slotEdit(QModelIndex index)
{
    if (!index.isValid())
        return;
    slotEdit(index.sibling(index.row(), 0).data(Qt::UserRole).toByteArray());
}

void DOCUMENTLIST_SEARCH::reloadModel()
{
    // The rows come from searches only: a reload keeps them. During a run
    // the reload ends with the run, so that a list stopped meanwhile is not
    // deleted under it.
    if (m_running) {
        m_reloadPending = true;
        return;
    }
    emit sigReloaded();
}

void DOCUMENTLIST_SEARCH::stop()
{
    // A running search ends the list itself (at the end of the run); the
    // base frees an idle one.
    if (m_running) {
        markStopped();
        return;
    }
    DOCUMENTLIST::stop();
}

void DOCUMENTLIST_SEARCH::slotSearchPlus()
{
    if (m_running)
        return;
    m_mode = ModePlus;
    slotSearchDialog();
}

void DOCUMENTLIST_SEARCH::slotSearchMinus()
{
    if (m_running)
        return;
    m_mode = ModeMinus;
    slotSearchDialog();
}

void DOCUMENTLIST_SEARCH::slotSearchNarrow()
{
    if (m_running)
        return;
    m_mode = ModeNarrow;
    slotSearchDialog();
}

void DOCUMENTLIST_SEARCH::slotSearchDialog()
{
    if (m_running || isStopped())
        return;
    QPointer<DOCUMENTLIST_SEARCH> self(this);
    QPointer<SEARCH_DIALOG> dialog = new SEARCH_DIALOG(this);
    const int result = DialogAnswerer::exec(dialog);
    if (!self || !dialog)
        return;
    const SEARCH_DIALOG::Values values = dialog->values();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        return;
    m_expression = values.expression;
    m_options = values;
    m_regexp = QRegExp(m_expression, Qt::CaseInsensitive, QRegExp::RegExp);
    slotSearch();
}

void DOCUMENTLIST_SEARCH::setRunning(bool running)
{
    m_running = running;
    for (QAction *action : qAsConst(m_searchActions))
        action->setEnabled(!running);
    actionDel->setEnabled(!running && !isChooser());
}

void DOCUMENTLIST_SEARCH::slotSearch()
{
    if (m_running)
        return;
    QPointer<DOCUMENTLIST_SEARCH> self(this);
    // The main window searches right after making the list, perhaps before
    // its deferred set-up has run.
    if (!model)
        QMetaObject::invokeMethod(this, "init");
    if (!self || !model)
        return;
    setRunning(true);
    Busy::set(true);
    m_progress->setMinimum(0);
    m_progress->setValue(0);
    m_progress->show();

    // Rows change only here while the run goes (its actions and Delete are
    // off, a reload keeps the rows), so the row numbers stay valid.
    REQUEST request;
    switch (m_mode) {
    case ModePlus: {
        const QVariantList rows = request.get(QByteArrayLiteral("_design/lists/_view/all-documents"))
                                      .value(QStringLiteral("rows"))
                                      .toList();
        if (!self)
            break;
        m_progress->setMaximum(rows.size());
        for (int i = 0; self && i < rows.size(); ++i) {
            m_progress->setValue(i);
            const QVariantMap row = rows.at(i).toMap();
            searchId(row.value(QStringLiteral("key")).toByteArray(),
                row.value(QStringLiteral("value")).toMap().value(QStringLiteral("doctype")).toByteArray());
        }
        break;
    }
    case ModeMinus: {
        // From the bottom up, so that a removed row leaves the rows still to
        // be examined where they are.
        const int last = model->rowCount() - 1;
        m_progress->setMaximum(qMax(last, 0));
        for (int row = last; self && row >= 0; --row) {
            m_currentRow = row;
            m_progress->setValue(m_progress->maximum() - row);
            const QModelIndex index = model->index(row, 0);
            searchId(index.data(Qt::UserRole).toByteArray(), index.data(Qt::UserRole + 1).toByteArray());
        }
        if (self)
            m_currentRow = -1;
        break;
    }
    case ModeNarrow: {
        QList<QPair<QByteArray, QByteArray>> listed;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            listed.append(qMakePair(
                index.data(Qt::UserRole).toByteArray(), index.data(Qt::UserRole + 1).toByteArray()));
        }
        slotClearList();
        m_progress->setMaximum(listed.size());
        for (int i = 0; self && i < listed.size(); ++i) {
            m_progress->setValue(i);
            searchId(listed.at(i).first, listed.at(i).second);
        }
        break;
    }
    }
    Busy::set(false);
    if (!self)
        return;

    m_progress->hide();
    setRunning(false);
    // The rows of a run are measured together, once it has ended.
    fitColumnsOnce();
    if (m_reloadPending) {
        m_reloadPending = false;
        emit sigReloaded();
    }
    if (isStopped() && !isFilling())
        deleteLater();
}

void DOCUMENTLIST_SEARCH::searchId(const QByteArray &id, const QByteArray &doctype)
{
    QPointer<DOCUMENTLIST_SEARCH> self(this);
    const SearchMatch::Hit hit = SearchMatch::searchId(id, doctype, m_regexp, m_options);
    if (self && hit.found)
        addRow(hit.id, hit.doctype, hit.name, hit.field, hit.text);
}

void DOCUMENTLIST_SEARCH::addRow(QByteArray id, QByteArray doctype, QString name, QString field, QString text)
{
    if (!model)
        return;
    if (m_mode == ModeMinus) {
        if (m_currentRow >= 0 && m_currentRow < model->rowCount())
            model->removeRow(m_currentRow);
        return;
    }
    auto *nameItem = new QStandardItem(name);
    nameItem->setData(DOCUMENT_PLUGINS::icon(doctype, QVariantMap()), Qt::DecorationRole);
    nameItem->setData(id, Qt::UserRole);
    nameItem->setData(doctype, Qt::UserRole + 1);
    model->insertRow(0, { nameItem, new QStandardItem(field), new QStandardItem(text) });
}

void DOCUMENTLIST_SEARCH::slotClearList()
{
    if (model)
        model->removeRows(0, model->rowCount());
}
