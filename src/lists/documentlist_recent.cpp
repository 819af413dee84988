/*
 * Shows one contact's history as a tree, hides the kinds of communication the user switches off,
 * and opens a row's document. An id given to setId() is stored and handed to the model, which
 * rebuilds its rows; the filter is then applied, sigReloaded goes out, and a short timer expands
 * the contact's own row. Hiding happens in the view alone, so the model keeps its rows. The view
 * may work on a proxy, so its indexes are mapped to the source before the recent model is asked
 * about them.
 */
#include "lists/documentlist_recent.h"

#include "document/document.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_recent_model.h"
#include "lists/logging.h"
#include "lists/mproxymodel.h"
#include "preview/document_preview_widget.h"
#include "ui_documentlist.h"
#include "widgets/actions.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QFrame>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <QToolButton>

DOCUMENTLIST_RECENT::DOCUMENTLIST_RECENT(QWidget *parent, bool chooser) : DOCUMENTLIST(parent, chooser)
{
    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    delegate->setColumnType(DOCUMENTLIST_RECENT_model::ColumnColor, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate->setColumnType(DOCUMENTLIST_RECENT_model::ColumnDescription, DOCUMENTLIST_DELEGATE::ColumnHtml);
    delegate->setColumnType(DOCUMENTLIST_RECENT_model::ColumnDate, DOCUMENTLIST_DELEGATE::ColumnDate);
    delegate->setColumnType(DOCUMENTLIST_RECENT_model::ColumnZones, DOCUMENTLIST_DELEGATE::ColumnZones);
    MTreeView *view = treeView();
    view->setItemDelegate(delegate);
    view->setRootIsDecorated(true);
    view->setItemsExpandable(true);

    // The history neither makes nor deletes documents.
    ui->f_add->hide();
    ui->f_del->hide();
    actionAdd->setVisible(false);
    actionDel->setVisible(false);
    actionAddId->setVisible(false);
    actionDelId->setVisible(false);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    addWidget(line);

    m_phonecalls = Actions::make(this, ":/phone.svg", tr("Phonecalls"));
    m_mails = Actions::make(this, ":/email.svg", tr("Mails"));
    m_notes = Actions::make(this, ":/note.svg", tr("Notes"));
    m_events = Actions::make(this, ":/event.svg", tr("Events"));
    m_meetings = Actions::make(this, ":/meeting.svg", tr("Meetings"));
    m_messages = Actions::make(this, ":/message.svg", tr("Messages"));
    // A filter button for each, all on.
    const QList<QPair<QAction *, QString>> filters { { m_phonecalls, QStringLiteral("f_filter_phone") },
        { m_mails, QStringLiteral("f_filter_email") }, { m_notes, QStringLiteral("f_filter_note") },
        { m_events, QStringLiteral("f_filter_event") }, { m_meetings, QStringLiteral("f_filter_meeting") },
        { m_messages, QStringLiteral("f_filter_message") } };
    for (const QPair<QAction *, QString> &filter : filters) {
        filter.first->setCheckable(true);
        filter.first->setChecked(true);
        auto *button = new QToolButton(this);
        button->setObjectName(filter.second);
        button->setDefaultAction(filter.first);
        // Connected after setChecked(true), so that building the buttons does not start a filter
        // pass for each of them.
        connect(filter.first, &QAction::toggled, this, &DOCUMENTLIST_RECENT::slotFilterChanged);
        addButton(button);
    }
}

DOCUMENTLIST_RECENT::~DOCUMENTLIST_RECENT() = default;

QList<QAction *> DOCUMENTLIST_RECENT::filterActions() const
{
    return { m_phonecalls, m_mails, m_notes, m_events, m_meetings, m_messages };
}

// Null while the list has no model or one of another type; callers test for it before they use the
// rows.
DOCUMENTLIST_RECENT_model *DOCUMENTLIST_RECENT::recentModel() const
{
    return qobject_cast<DOCUMENTLIST_RECENT_model *>(listModel());
}

// An empty id reads nothing: the model returns before it removes its rows.
void DOCUMENTLIST_RECENT::setId(const QByteArray &id)
{
    m_id = id;
    reloadModel();
}

// Rows are of several doctypes, so there is no single form to make here; slotEdit() creates the
// window from the doctype of the row.
DOCUMENT *DOCUMENTLIST_RECENT::createForm(QWidget *)
{
    return nullptr;
}

DOCUMENTLIST_MODEL *DOCUMENTLIST_RECENT::createModel()
{
    auto *recent = new DOCUMENTLIST_RECENT_model(this);
    connect(recent, &DOCUMENTLIST_RECENT_model::refreshEnabled, actionRefresh, &QAction::setEnabled);
    connect(recent, &DOCUMENTLIST_RECENT_model::refreshEnabled, actionEdit, &QAction::setEnabled);
    return recent;
}

DOCUMENTLIST *DOCUMENTLIST_RECENT::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_RECENT(parent, chooser);
}

DOCUMENT_PREVIEW_abstract *DOCUMENTLIST_RECENT::createPreview(QWidget *parent)
{
    return new DOCUMENT_PREVIEW_WIDGET(parent);
}

void DOCUMENTLIST_RECENT::reloadModel()
{
    // The list can be destroyed while the model waits for the server, or by a receiver of
    // sigReloaded. The guard is tested after both, before a member is touched again.
    QPointer<DOCUMENTLIST_RECENT> self(this);
    if (DOCUMENTLIST_RECENT_model *recent = recentModel())
        recent->reload(m_id);
    if (!self)
        return;
    // Rows come back from a reload unhidden, so the state of the buttons has to be applied anew.
    slotFilterChanged();
    emit sigReloaded();
    if (self)
        QTimer::singleShot(10, this, &DOCUMENTLIST_RECENT::slotExpandModel);
}

void DOCUMENTLIST_RECENT::slotFilterChanged()
{
    MTreeView *view = treeView();
    if (!view || !view->model() || !recentModel())
        return;
    // Contact rows and "All communication" are in the set whatever the buttons say, since the
    // communication hangs below them. The paths must equal the kinds the model stores: with Mails
    // off, ":/email.svg" is missing here and such rows vanish under the person and under "All
    // communication" alike.
    QSet<QByteArray> shown { "all", ":/person.svg", ":/company.svg" };
    const QList<QPair<QAction *, QByteArray>> kinds { { m_phonecalls, ":/phone.svg" },
        { m_mails, ":/email.svg" }, { m_notes, ":/note.svg" }, { m_events, ":/event.svg" },
        { m_meetings, ":/meeting.svg" }, { m_messages, ":/message.svg" } };
    for (const auto &kind : kinds) {
        if (kind.first->isChecked())
            shown.insert(kind.second);
    }
    filterRows(QModelIndex(), shown);
}

// Rows the model adds later, when the user expands a row, stay shown until
// the next pass.
void DOCUMENTLIST_RECENT::filterRows(const QModelIndex &parent, const QSet<QByteArray> &shown)
{
    MTreeView *view = treeView();
    QAbstractItemModel *viewModel = view->model();
    for (int row = 0; row < viewModel->rowCount(parent); ++row) {
        // Shown first, so that a row hidden by an earlier pass returns when its button is switched
        // on again.
        view->setRowHidden(row, parent, false);
        const QModelIndex index = viewModel->index(row, 0, parent);
        const QModelIndex source = proxy && viewModel == proxy ? proxy->mapToSource(index) : index;
        if (!shown.contains(recentModel()->rowKind(source)))
            view->setRowHidden(row, parent, true);
        // Hidden rows are descended into as well, so their children are in the right state. Only
        // rows already read are counted; the pass itself fetches none.
        filterRows(index, shown);
    }
}

void DOCUMENTLIST_RECENT::slotExpandModel()
{
    DOCUMENTLIST_RECENT_model *recent = recentModel();
    if (!recent || !proxy)
        return;
    // Only top rows are searched, as the contact stands there. "All communication" has no id and
    // so cannot match. Expanding the row makes the view ask the model for its children, which is
    // when they are read.
    for (int row = 0; row < recent->rowCount(); ++row) {
        const QModelIndex index = recent->index(row, 0);
        if (recent->rowId(index) == m_id) {
            treeView()->expand(proxy->mapFromSource(index));
            return;
        }
    }
}

void DOCUMENTLIST_RECENT::slotEdit(QModelIndex idx)
{
    DOCUMENTLIST_RECENT_model *recent = recentModel();
    if (!idx.isValid() || !recent)
        return;
    // The index may come from the proxy or straight from the model; one that belongs to neither is
    // ignored.
    const QModelIndex source = proxy && idx.model() == proxy ? proxy->mapToSource(idx) : idx;
    if (source.model() != recent)
        return;
    // Both values are copied out of the model before a window opens, so nothing below depends on
    // the row still being there. The "All communication" row has no doctype and ends at the next
    // test.
    const QByteArray doctype = recent->rowDoctype(source);
    const QByteArray id = recent->rowId(source);
    if (doctype.isEmpty()) {
        qCDebug(lcLists) << "Error: doctype empty";
        return;
    }
    // No parent, as every list opens its windows: an editor with unsaved
    // edits must not go with the window that holds the history.
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    if (!window)
        return;
    // Queued, so that the history reloads once the window has finished
    // handling its own save or delete.
    connect(window, &DOCUMENT::documentSaved, this, &DOCUMENTLIST::slotDocumentSaved, Qt::QueuedConnection);
    connect(
        window, &DOCUMENT::documentDeleted, this, &DOCUMENTLIST::slotDocumentDeleted, Qt::QueuedConnection);
    window->show();
    window->slotLoad(id, QByteArray());
}
