/*
 * Runs the project tree tab from its construction to its own deletion: settings, reloads, find,
 * preview and the remembered panes. View indexes belong to the proxy and pass through
 * mapToSource() before the model's item functions read them. A reload replaces the model's rows,
 * then walks down the levels to reopen the rows whose ids are in expanded, letting the window
 * answer in between, so stop(), saves and removals can arrive halfway. The flags reloading,
 * stopped and followAgain decide what such a call does at once and what waits for the end of the
 * reload.
 */
#include "projecttree/projecttree.h"

#include "database/busy.h"
#include "database/msettings.h"
#include "database/request.h"
#include "lists/documentlist_delegate.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "store/document_changes.h"
#include "store/document_plugins.h"
#include "ui_projecttree.h"
#include "widgets/contentwidths.h"
#include "widgets/panewidth.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegExp>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

namespace {

QString treeviewName(const QString &name)
{
    return QStringLiteral("%1-projecttree-treeview").arg(name);
}

// Every key a tab of that name writes.
QStringList settingsKeys(const QString &name)
{
    // moveSettings() pairs two of these lists by position, so the order has to be the same for
    // every name, and a new key of the tab belongs in here too.
    return { QStringLiteral("%1-projecttree-rootid").arg(name),
        QStringLiteral("%1-projecttree-expanded").arg(name),
        QStringLiteral("%1_projecttree_splitterState").arg(name),
        QStringLiteral("%1_projecttree_previewClosed").arg(name),
        treeviewName(name) + QStringLiteral("/header") };
}

} // namespace

PROJECTTREE::PROJECTTREE(QWidget *parent, const QString &name)
    : QWidget(parent), ui(new Ui::PROJECTTREE), m_name(name)
{
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PROJECTTREE"));
    connect(this, &PROJECTTREE::sigReloaded, this, &PROJECTTREE::slotReloaded);

    MSettings *settings = MSettings::instance();
    rootId = settings->value(QStringLiteral("%1-projecttree-rootid").arg(m_name), QByteArrayLiteral("root"))
                 .toByteArray();
    if (rootId.isEmpty())
        rootId = QByteArrayLiteral("root");
    const QVariantList saved
        = settings->value(QStringLiteral("%1-projecttree-expanded").arg(m_name)).toList();
    for (const QVariant &id : saved)
        expanded.insert(id.toByteArray());

    model = new PROJECTTREE_model(this);
    connect(model, &PROJECTTREE_model::refreshEnabled, this, &PROJECTTREE::slotSetRefreshEnabled);
    connect(model, &PROJECTTREE_model::projectChanged, this, &PROJECTTREE::projectChanged);

    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    delegate->setColumnType(10, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate->setColumnType(3, DOCUMENTLIST_DELEGATE::ColumnDateTime);
    delegate->setColumnType(5, DOCUMENTLIST_DELEGATE::ColumnDateTime);
    delegate->setColumnType(9, DOCUMENTLIST_DELEGATE::ColumnZones);

    proxy = new PROJECTTREE_model_proxy(this);
    proxy->setTreeModel(model);

    PROJECTTREE_treeview *view = ui->f_treeview;
    // Named before the header is looked up, because the header is stored under this name.
    view->setObjectName(treeviewName(m_name));
    view->setModel(proxy);
    fitNames = !view->hasStoredHeader();
    // Ascending by name until the remembered header says otherwise.
    view->header()->setSortIndicator(0, Qt::AscendingOrder);
    view->restoreHeaderState();
    // The rows are put in their order as they arrive: sorted only at the
    // end of the first reload, every row of a large tree would be sorted
    // at once while the window waits.
    proxy->sort(view->header()->sortIndicatorSection(), view->header()->sortIndicatorOrder());
    view->setItemDelegate(delegate);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setExpandsOnDoubleClick(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->installEventFilter(this);

    connect(view, &QTreeView::expanded, this, &PROJECTTREE::slotExpanded);
    connect(view, &QTreeView::collapsed, this, &PROJECTTREE::slotCollapsed);
    connect(model, &PROJECTTREE_model::rootIdChanged, ui->f_breadcrumbs,
        &PROJECTTREE_breadcrumb::slotRootChanged);
    connect(model, &PROJECTTREE_model::rootIdChanged, this, &PROJECTTREE::slotRootChanged);
    connect(ui->f_breadcrumbs, &PROJECTTREE_breadcrumb::rootIdChange, model,
        qOverload<const QByteArray &>(&PROJECTTREE_model::reload));
    connect(this, &PROJECTTREE::projectChanged, ui->f_breadcrumbs, &PROJECTTREE_breadcrumb::slotRootChanged);
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &PROJECTTREE::slotSelectedItemChanged);
    connect(ui->f_preview, &DOCUMENT_PREVIEW_WIDGET::editDoc, this,
        qOverload<const QByteArray &>(&PROJECTTREE::slotEdit));

    connect(ui->f_splitter, &QSplitter::splitterMoved, this, &PROJECTTREE::slotSplitterMoved);
    // Runs once control is back in the event loop, so a setName() made right after construction
    // still decides which panes are read.
    QTimer::singleShot(0, this, &PROJECTTREE::slotLoadSplitterPos);
    // Without a remembered splitter the preview gets its share when the tab
    // is first shown, and more for its first document if that needs it.
    ContentWidths::onFirstShow(ui->f_splitter, [this] {
        if (fitPreview)
            widenPreviewPane(ui->f_splitter, ui->scrollArea);
        keepShownPanes();
    });
    createActions();

    followTimer = new QTimer(this);
    followTimer->setSingleShot(true);
    followTimer->setInterval(0);
    connect(followTimer, &QTimer::timeout, this, [this] {
        // A save announced while a reload runs (its restore lets the window
        // answer) may have come after that reload read its rows: the tree
        // reads again once it is done.
        if (reloading)
            followAgain = true;
        else
            reload();
    });
    connect(DOCUMENT_CHANGES::instance(), &DOCUMENT_CHANGES::saved, this, &PROJECTTREE::followSaved);
    connect(DOCUMENT_CHANGES::instance(), &DOCUMENT_CHANGES::removed, this, &PROJECTTREE::followRemoved);
}

PROJECTTREE::~PROJECTTREE()
{
    // Reads the view and the splitter, so it has to come before ui is deleted.
    saveSettings();
    delete ui;
}

void PROJECTTREE::setName(const QString &name)
{
    m_name = name;
    ui->f_treeview->setObjectName(treeviewName(name));
}

void PROJECTTREE::saveSettings()
{
    ui->f_treeview->saveHeaderState();
    MSettings *settings = MSettings::instance();
    // While the model names no root, the remembered one is written back, so that closing a tab
    // that was never loaded does not lose it.
    settings->setValue(QStringLiteral("%1-projecttree-rootid").arg(m_name),
        model->rootId().isEmpty() ? rootId : model->rootId());
    QVariantList ids;
    for (const QByteArray &id : qAsConst(expanded))
        ids.append(id);
    settings->setValue(QStringLiteral("%1-projecttree-expanded").arg(m_name), ids);
    slotSplitterSave();
}

bool PROJECTTREE::hasSettings(const QString &name)
{
    MSettings *settings = MSettings::instance();
    const QStringList keys = settingsKeys(name);
    return std::any_of(
        keys.cbegin(), keys.cend(), [settings](const QString &key) { return settings->contains(key); });
}

void PROJECTTREE::moveSettings(const QString &from, const QString &to)
{
    MSettings *settings = MSettings::instance();
    const QStringList old = settingsKeys(from);
    const QStringList keys = settingsKeys(to);
    // Key i of one name matches key i of the other. A key the old name lacks is removed from the
    // new one, so that nothing left there by another tab mixes in. The names must differ, since
    // each old key is removed after its copy.
    for (int i = 0; i < old.size(); ++i) {
        if (settings->contains(old.at(i)))
            settings->setValue(keys.at(i), settings->value(old.at(i)));
        else
            settings->remove(keys.at(i));
        settings->remove(old.at(i));
    }
}

void PROJECTTREE::reload(const QByteArray &id)
{
    rootId = id;
    reload();
}

// The order matters: note the current row's id, swap the rows, reopen the expanded ones, then set
// the current row again. restoreExpanded() lets events run, so this can be called while it is
// still at work; reloading turns that second call away.
void PROJECTTREE::reload()
{
    if (reloading)
        return;
    Busy::set(true);
    {
        REQUEST request;
        request.checkAccess(REQUEST::AccessRead);
    }
    reloading = true;
    loaded = true;
    // This reload reads what the saves announced so far wrote.
    followTimer->stop();
    // Replacing the rows moves the current index, which starts this timer; with its signals
    // blocked no timeout reaches slotPreviewTimer().
    previewTimer->blockSignals(true);
    previewTimer->stop();
    PROJECTTREE_treeview *view = ui->f_treeview;
    view->setSortingEnabled(false);
    ui->f_button_widget->setEnabled(false);
    // Kept as an id, because indexes do not outlive the rows that model->reload() replaces.
    restoreId = PROJECTTREE_model::itemId(proxy->mapToSource(view->currentIndex()));

    model->reload(rootId);

    ui->f_button_widget->setEnabled(true);
    currentRow = QPersistentModelIndex();
    restoreExpanded(QModelIndex(), 0);
    previewTimer->blockSignals(false);
    if (currentRow.isValid())
        view->setCurrentIndex(currentRow);
    // Sorts at once by the header's column, so the scrolling below waits until the row has its
    // final place.
    view->setSortingEnabled(true);
    if (currentRow.isValid())
        view->scrollTo(currentRow, QAbstractItemView::EnsureVisible);
    view->createHeaderMenu();
    if (fitNames && proxy->rowCount() > 0) {
        fitNames = false;
        ContentWidths::fitColumnsOnFirstShow(view);
    }
    currentRow = QPersistentModelIndex();
    reloading = false;
    // The timeout finds reloading false again and reads the tree once more, however many saves
    // came in meanwhile.
    if (followAgain) {
        followAgain = false;
        followTimer->start();
    }
    emit sigReloaded();
    Busy::set(false);
}

// Collects the rows of parent whose id is in expanded, opens them, then calls itself for each of
// them. On the way it leaves the row of restoreId in currentRow; a document with several rows gets
// the one visited last.
void PROJECTTREE::restoreExpanded(const QModelIndex &parent, int depth)
{
    // Depths 0 to 10 are looked through, the reach of slotExpandAll(). The limit also ends the
    // recursion should an expanded document occur again beneath itself, as its id would match on
    // each level.
    if (depth > 10 || stopped)
        return;
    const int n = proxy->rowCount(parent);
    QList<QPersistentModelIndex> rows;
    QModelIndexList sources;
    for (int i = 0; i < n && !stopped; ++i) {
        const QModelIndex index = proxy->index(i, 0, parent);
        if (!index.isValid())
            break;
        const QByteArray id = PROJECTTREE_model::itemId(proxy->mapToSource(index));
        if (!restoreId.isEmpty() && id == restoreId)
            currentRow = index;
        if (expanded.contains(id)) {
            rows.append(QPersistentModelIndex(index));
            sources.append(proxy->mapToSource(index));
        }
    }
    if (rows.isEmpty() || stopped)
        return;
    // The children of the whole level's expanded rows are read together,
    // and the rows expanded together.
    model->fetchMany(sources);
    if (stopped)
        return;
    ui->f_treeview->expandRows(rows);
    // The rows just expanded are laid out in a turn of the window's own, and
    // the levels below them are looked through in slices between which the
    // window answers: thousands of expanded rows, each level looked through
    // at one go and then laid out, would keep the window waiting for all of
    // it.
    if (!answerWindow(true))
        return;
    for (const QPersistentModelIndex &row : qAsConst(rows)) {
        if (!answerWindow(false))
            return;
        // followRemoved() may take a row away while the window answers; its persistent index is
        // then invalid and the row is left out.
        if (row.isValid())
            restoreExpanded(row, depth + 1);
    }
}

// The clock starts again after the events, so the time they took does not count: 12 ms after the
// last turn the restore goes on, from 20 ms the window gets another. Slots may have run in
// between, stop() included, so callers return on false.
bool PROJECTTREE::answerWindow(bool now)
{
    if (now || !restoreSlice.isValid() || restoreSlice.elapsed() >= restoreSliceMs) {
        QCoreApplication::processEvents();
        restoreSlice.start();
    }
    return !stopped;
}

// Three ways lead to the deletion: at once when the tab is idle, through slotReloaded() when a
// reload is running, and through slotSetRefreshEnabled() when the model reports that it is free
// again.
void PROJECTTREE::stop()
{
    stopped = true;
    deleteWhenIdle();
}

void PROJECTTREE::deleteWhenIdle()
{
    // Deleted once nothing of the tab waits for the server, so that the
    // destructor writes the settings.
    if (stopped && !reloading && !model->isBusy())
        deleteLater();
}

void PROJECTTREE::slotReloaded()
{
    if (stopped) {
        deleteLater();
        return;
    }
    // The new rows come in unhidden, so a text still in the find line is applied to them again.
    if (!ui->f_findtext->text().isEmpty())
        slotFind();
}

// The whole tree is read again, whatever was saved. reload() stops followTimer, so when this slot
// comes first, the same save announced to followSaved() does not read it twice.
void PROJECTTREE::slotDocumentSaved(const QByteArray &, const QByteArray &)
{
    reload();
}

void PROJECTTREE::slotDocumentDeleted(const QByteArray &, const QByteArray &)
{
    reload();
}

// The tree shows what its documents are now, whichever window wrote them:
// a saved document that has a row reloads it, a removed one loses its rows
// at once.
void PROJECTTREE::followSaved(const QByteArray &id, const QByteArray &, const QByteArray &)
{
    if (stopped || !loaded)
        return;
    // Saves announced in one turn of the event loop restart the zero-interval timer and end in a
    // single reload.
    if (model->hasRowOf(id))
        followTimer->start();
}

void PROJECTTREE::followRemoved(const QByteArray &id)
{
    if (stopped)
        return;
    // The rows go at once, so that none opens a document that is gone; the
    // reload that follows shows where its children went (to its parent,
    // when they stayed).
    if (!model->hasRowOf(id))
        return;
    model->removeRowsOf(id);
    followTimer->start();
    // The pane would still offer a document that is gone. Stopping the timer also drops a load
    // that is waiting; the pane comes back with the next document slotPreviewTimer() loads.
    if (previewId == id) {
        previewTimer->stop();
        previewId.clear();
        ui->f_preview->hide();
    }
    updateActions();
}

// The breadcrumb and slotChangeRootId() reload the model directly. Taking over the id here makes
// the next plain reload() read the same root.
void PROJECTTREE::slotRootChanged(const QByteArray &id)
{
    currentRow = QPersistentModelIndex();
    previewTimer->stop();
    rootId = id;
}

void PROJECTTREE::slotSetRefreshEnabled(bool enabled)
{
    ui->f_breadcrumbs->setEnabled(enabled);
    actReload->setEnabled(enabled);
    ui->f_clear->setEnabled(enabled);
    ui->f_findtext->setEnabled(enabled);
    actChangeRoot->setEnabled(enabled);
    // The model may still be inside the call that sent this signal, so the check for deletion
    // waits for the event loop.
    if (enabled && stopped && !reloading)
        QTimer::singleShot(0, this, &PROJECTTREE::deleteWhenIdle);
}

// Remembers the document, not the row: one that hangs in two places is reopened in both at the
// next reload. Rows that slotFind() opens are remembered too.
void PROJECTTREE::slotExpanded(const QModelIndex &index)
{
    const QByteArray id = PROJECTTREE_model::itemId(proxy->mapToSource(index));
    if (index.isValid() && !id.isEmpty() && !expandingAll)
        expanded.insert(id);
}

// Only the collapsed row's id goes. The ids of open rows below it stay, so a later reload opens
// them again once their parent is expanded.
void PROJECTTREE::slotCollapsed(const QModelIndex &index)
{
    if (expandingAll)
        return;
    expanded.remove(PROJECTTREE_model::itemId(proxy->mapToSource(index)));
}

void PROJECTTREE::slotSelectedItemChanged(const QModelIndex &current)
{
    currentRow = current;
    previewTimer->start();
    updateActions();
}

void PROJECTTREE::slotPreviewTimer()
{
    // The row may have gone since the timer was started; a persistent index turns invalid with its
    // row.
    if (reloading || !currentRow.isValid())
        return;
    const QByteArray id = PROJECTTREE_model::itemId(proxy->mapToSource(currentRow));
    if (id.isEmpty())
        return;
    previewId = id;
    ui->f_preview->show();
    ui->f_preview->slotLoad(id, QByteArray());
    if (fitPreview) {
        fitPreview = false;
        widenPreviewPane(ui->f_splitter, ui->scrollArea);
        keepShownPanes();
    }
}

// --- Find ---

void PROJECTTREE::slotFind(const QString &)
{
    findTimer->start();
}

void PROJECTTREE::slotFind()
{
    slotFind(QModelIndex());
}

// Hides the rows of parent that match in no column, then searches below them. The text is a
// regular expression that ignores case: "^inv" finds "Invoice 7" but not "Old invoice". An empty
// text matches at position 0, which shows the rows again; an unfinished one such as "(" is invalid
// and matches none.
void PROJECTTREE::slotFind(const QModelIndex &parent)
{
    const QRegExp pattern(ui->f_findtext->text(), Qt::CaseInsensitive, QRegExp::RegExp);
    PROJECTTREE_treeview *view = ui->f_treeview;
    const int rows = proxy->rowCount(parent);
    const int columns = proxy->columnCount(parent);
    for (int r = 0; r < rows; ++r) {
        bool match = false;
        if (pattern.isValid()) {
            for (int c = 0; c < columns && !match; ++c)
                match = pattern.indexIn(proxy->index(r, c, parent).data(Qt::DisplayRole).toString()) >= 0;
        }
        view->setRowHidden(r, parent, !match);
        if (!match)
            continue;
        // A parent is judged before its children and may be hidden by now, so a match opens the
        // whole chain above it: with "inv", project Alpha is hidden first and comes back for its
        // child Invoice.
        for (QModelIndex up = parent; up.isValid(); up = up.parent()) {
            view->setRowHidden(up.row(), up.parent(), false);
            view->expand(up);
        }
    }
    for (int r = 0; r < rows; ++r) {
        const QModelIndex index = proxy->index(r, 0, parent);
        const QModelIndex source = proxy->mapToSource(index);
        // Searching does not fetch: rows whose children have not been read are passed over, and a
        // match below them is not found.
        if (source.data(PROJECTTREE_model::FetchedRole).toBool()
            && DOCUMENT_PLUGINS::holdsChildren(PROJECTTREE_model::itemDoctype(source)))
            slotFind(index);
    }
}

// --- Splitter, double click, keys ---

void PROJECTTREE::slotLoadSplitterPos()
{
    MSettings *settings = MSettings::instance();
    const QByteArray state
        = settings->value(QStringLiteral("%1_projecttree_splitterState").arg(m_name)).toByteArray();
    previewClosed
        = settings->value(QStringLiteral("%1_projecttree_previewClosed").arg(m_name), false).toBool();
    // The preview is the first pane. Stored widths of 0 and 700 without the closed flag set shut,
    // and the preview is widened; with the flag, shut is false.
    const QList<int> sizes = splitterStateSizes(state);
    // A preview of no width that the user did not close gets its room
    // again, the other panes as they were.
    const bool shut = !previewClosed && !sizes.isEmpty() && sizes.first() <= 0;
    fitPreview = shut || !splitterStateHasSizes(state);
    ui->f_splitter->restoreState(state);
    if (!fitPreview)
        shownPanes = state;
    else if (shut && ui->f_splitter->isVisible())
        widenPreviewPane(ui->f_splitter, ui->scrollArea);
}

void PROJECTTREE::slotSplitterMoved()
{
    // Only the user moves the handle: a preview dragged to nothing is closed.
    const QList<int> sizes = ui->f_splitter->sizes();
    previewClosed = !sizes.isEmpty() && sizes.first() == 0;
    keepShownPanes();
}

// Leaves shownPanes alone while the splitter is hidden or has no sizes yet, so slotSplitterSave()
// can still write the last good state.
void PROJECTTREE::keepShownPanes()
{
    if (!ui->f_splitter->isVisible())
        return;
    const QByteArray state = splitterStateAsShown(ui->f_splitter);
    if (splitterStateHasSizes(state))
        shownPanes = state;
}

void PROJECTTREE::hideEvent(QHideEvent *event)
{
    // Once the hide is through, keepShownPanes() would turn the hidden splitter away, so its sizes
    // are taken now.
    keepShownPanes();
    QWidget::hideEvent(event);
}

void PROJECTTREE::slotSplitterSave()
{
    keepShownPanes();
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("%1_projecttree_splitterState").arg(m_name),
        shownPanes.isEmpty() ? ui->f_splitter->saveState() : shownPanes);
    const QString closed = QStringLiteral("%1_projecttree_previewClosed").arg(m_name);
    // The key exists only while the preview is closed; a missing one is read as false.
    if (previewClosed)
        settings->setValue(closed, true);
    else
        settings->remove(closed);
}

// A project opens in the editor or becomes the new root, as general/project-dblclk-edit says (the
// editor when unset); other documents open in the editor.
void PROJECTTREE::slotDoubleClick()
{
    const QModelIndex current = ui->f_treeview->currentIndex();
    if (PROJECTTREE_model::itemDoctype(proxy->mapToSource(current)) != "project"
        || MSettings::instance()->value(QStringLiteral("general/project-dblclk-edit"), true).toBool())
        slotEdit(current);
    else
        slotChangeRootId();
}

// Returning true keeps the key from the view, whose own handling of Copy would put just the
// current cell's text on the clipboard.
bool PROJECTTREE::eventFilter(QObject *object, QEvent *event)
{
    if (object == ui->f_treeview && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy)) {
            slotCopy();
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            slotPaste();
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}
