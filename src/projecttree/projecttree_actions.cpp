/*
 * Makes the actions, menus, buttons and timers of the project tree and carries out what they ask
 * for. updateActions() enables the actions from the current index, while slots such as slotEdit(),
 * slotSend() and slotPrint() work on the selected rows. Editors open as windows of their own and
 * report back through signals that reload the tree. createActions() has to run before the first
 * reload or selection, because both use the actions and timers made here.
 */
#include "projecttree/projecttree.h"

#include "admin/dbimport.h"
#include "database/globals.h"
#include "database/usercache.h"
#include "document/document.h"
#include "export/documenter.h"
#include "export/documentexport.h"
#include "export/modelexport.h"
#include "import/bizlist.h"
#include "import/import_data.h"
#include "mailclient/document_mail_sender.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "projecttree/summary_project_dialog.h"
#include "store/document_plugins.h"
#include "store/ioorvi.h"
#include "ui_projecttree.h"
#include "widgets/actions.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QTimer>

// What each step uses fixes the order: the create menu goes into the context menu and the add
// button, the row actions go into both places too, and updateActions() needs them made.
void PROJECTTREE::createActions()
{
    QMenu *createMenu = createNewMenu();
    createRowActions();
    createContextMenu(createMenu);
    createButtons(createMenu);
    createTimers();
    updateActions();
}

// "Create new item": the "New ..." action of each type of the tree, in the
// tree's order; the new document hangs under the current row.
QMenu *PROJECTTREE::createNewMenu()
{
    auto *createMenu = new QMenu(tr("Create new item"), this);
    for (QAction *action : DOCUMENT::newDocumentActions(this)) {
        const QByteArray doctype = action->data().toByteArray();
        connect(action, &QAction::triggered, this, [this, doctype] { addDocument(doctype); });
        createMenu->addAction(action);
    }
    return createMenu;
}

void PROJECTTREE::createRowActions()
{
    actSpam = Actions::make(
        this, ":/newsletter.svg", tr("Send as a newsletter"), QString(), &PROJECTTREE::slotSpam);
    actSpamAdd = Actions::make(
        this, ":/newsletter.svg", tr("Create new newsletter"), QString(), &PROJECTTREE::slotSpamAdd);
    // slotEdit and reload have several overloads; qOverload<>() picks the one without arguments,
    // which for slotEdit is the one that opens the whole selection.
    actEdit = Actions::make(
        this, ":/edit.svg", tr("Modify item"), QString(), qOverload<>(&PROJECTTREE::slotEdit));
    actChangeRoot
        = Actions::make(this, nullptr, tr("Change root project"), QString(), &PROJECTTREE::slotChangeRootId);
    actOpenNewTab
        = Actions::make(this, nullptr, tr("Open in new tab"), QString(), &PROJECTTREE::slotOpenNewTab);
    actDel = Actions::make(this, ":/del.svg", tr("Delete item"), QString(), &PROJECTTREE::slotDel);
    actDelId
        = Actions::make(this, ":/del.svg", tr("Remove item from list"), QString(), &PROJECTTREE::slotDelId);
    actReload = Actions::make(
        this, ":/refresh.svg", tr("Reload list"), QString(), qOverload<>(&PROJECTTREE::reload));
    actImport = Actions::make(
        this, ":/import.svg", tr("Import data (vcard, csv)"), QString(), &PROJECTTREE::slotImport);
    actBizlist = Actions::make(
        this, ":/import.svg", tr("Import from company directory"), QString(), &PROJECTTREE::slotBizlist);
    actImportDocument = Actions::make(
        this, ":/export.svg", tr("Import document from a file"), QString(), &PROJECTTREE::slotImportDocument);
    actImportDocuments = Actions::make(this, ":/export.svg", tr("Import database dump from a file"),
        QString(), &PROJECTTREE::slotImportDocuments);
    actSend = Actions::make(
        this, ":/email.svg", tr("Send by email"), tr("Sent the document by email"), &PROJECTTREE::slotSend);
    actExport = Actions::make(this, ":/export.svg", tr("Export list"), QString(), &PROJECTTREE::slotExport);
    actExportDocument = Actions::make(
        this, ":/export.svg", tr("Export document to file"), QString(), &PROJECTTREE::slotExportDocument);
    actPrint = Actions::make(this, ":/print.svg", tr("Print documents"), QString(), &PROJECTTREE::slotPrint);
    actSaveAs = Actions::make(this, ":/save.svg", tr("Save documents"), QString(), &PROJECTTREE::slotSaveAs);
    actSummary = Actions::make(this, ":/summary.svg", tr("Summary"), QString(), &PROJECTTREE::slotSummary);
    actExpand = Actions::make(this, ":/project.svg", tr("Expand"), QString(), &PROJECTTREE::slotExpand);
    actCollapse = Actions::make(this, ":/project.svg", tr("Collapse"), QString(), &PROJECTTREE::slotCollapse);
    actExpandAll
        = Actions::make(this, ":/project.svg", tr("Expand all"), QString(), &PROJECTTREE::slotExpandAll);
    actCollapseAll
        = Actions::make(this, ":/project.svg", tr("Collapse all"), QString(), &PROJECTTREE::slotCollapseAll);
    actCopy = Actions::make(this, nullptr, tr("Copy"), QString(), &PROJECTTREE::slotCopy);
    actPaste = Actions::make(this, nullptr, tr("Paste"), QString(), &PROJECTTREE::slotPaste);

    actEdit->setShortcut(QKeySequence(QStringLiteral("Return")));
    actDel->setShortcut(QKeySequence(QStringLiteral("Del")));
    actReload->setShortcut(QKeySequence(QStringLiteral("F5")));
    actCopy->setShortcut(QKeySequence::Copy);
    actPaste->setShortcut(QKeySequence::Paste);
}

void PROJECTTREE::createContextMenu(QMenu *createMenu)
{
    auto *newsletterMenu = new QMenu(tr("Newsletter"), this);
    newsletterMenu->addActions({ actSpam, actSpamAdd });
    contextMenu = new QMenu(tr("Project actions"), this);
    contextMenu->addMenu(createMenu);
    contextMenu->addMenu(newsletterMenu);
    contextMenu->addActions({ actEdit, actChangeRoot, actOpenNewTab, actDel, actDelId, actReload });
    contextMenu->addSeparator();
    contextMenu->addActions({ actImport, actBizlist, actImportDocument, actImportDocuments });
    contextMenu->addSeparator();
    contextMenu->addActions({ actSend, actExport, actExportDocument, actPrint, actSaveAs, actSummary });
    contextMenu->addSeparator();
    contextMenu->addActions({ actExpand, actCollapse, actExpandAll, actCollapseAll });
    contextMenu->addSeparator();
    contextMenu->addActions({ actCopy, actPaste });

    connect(ui->f_treeview, &QTreeView::doubleClicked, this, &PROJECTTREE::slotDoubleClick);
    ui->f_treeview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->f_treeview, &QWidget::customContextMenuRequested, this, &PROJECTTREE::slotContextMenu);
}

// The buttons beside the tree and the find line.
void PROJECTTREE::createButtons(QMenu *createMenu)
{
    ui->f_add->setIcon(QIcon(QStringLiteral(":/add.svg")));
    ui->f_add->setText(tr("Add new item"));
    ui->f_add->setToolTip(tr("Add new item"));
    ui->f_add->setPopupMode(QToolButton::InstantPopup);
    ui->f_add->setShortcut(QKeySequence(QStringLiteral("Ins")));
    ui->f_add->setMenu(createMenu);
    ui->f_edit->setDefaultAction(actEdit);
    ui->f_del->addAction(actDel);
    // A plain click runs actDelId, the default action; actDel is only added as a further action of
    // the button.
    ui->f_del->setDefaultAction(actDelId);
    ui->f_refresh->setDefaultAction(actReload);
    actClearFind = Actions::make(this, ":/cancel.svg", tr("Clear the find text"));
    // Clearing the text fires textChanged, so the find timer runs as after typing, and the empty
    // pattern shows the rows again.
    connect(actClearFind, &QAction::triggered, ui->f_findtext, &QLineEdit::clear);
    ui->f_clear->setDefaultAction(actClearFind);
    connect(
        ui->f_findtext, &QLineEdit::textChanged, this, qOverload<const QString &>(&PROJECTTREE::slotFind));
}

void PROJECTTREE::createTimers()
{
    // Starting a running timer begins its wait again. Typing three letters 100 ms apart searches
    // once, 250 ms after the last; moving over three rows 30 ms apart loads only the third, 50 ms
    // after the last move.
    findTimer = new QTimer(this);
    findTimer->setSingleShot(true);
    findTimer->setInterval(250);
    connect(findTimer, &QTimer::timeout, this, qOverload<>(&PROJECTTREE::slotFind));
    previewTimer = new QTimer(this);
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(50);
    connect(previewTimer, &QTimer::timeout, this, &PROJECTTREE::slotPreviewTimer, Qt::QueuedConnection);
}

// Reads the state at the time of the call, so it has to run again when the current row changes.
// Expand and collapse exclude each other: a closed row with children can be expanded, an open one
// collapsed, a row without children neither. Sending as a newsletter needs a note; summary,
// imports, a new newsletter and a new tab need a project.
void PROJECTTREE::updateActions()
{
    const bool has = hasCurrentRow();
    const QModelIndex current = ui->f_treeview->currentIndex();
    const bool children = current.isValid() && proxy->hasChildren(current);
    const bool open = current.isValid() && ui->f_treeview->isExpanded(current);
    actExpand->setEnabled(!open && children);
    actCollapse->setEnabled(open && children);
    for (QAction *action :
        { actEdit, actDel, actDelId, actExport, actExportDocument, actSend, actSaveAs, actPrint })
        action->setEnabled(has);
    const QByteArray doctype = PROJECTTREE_model::itemDoctype(proxy->mapToSource(current));
    for (QAction *action : { actSummary, actImport, actBizlist, actSpamAdd, actOpenNewTab, actImportDocument,
             actImportDocuments })
        action->setEnabled(doctype == "project");
    actSpam->setEnabled(doctype == "note");
}

// Either is enough: a row can be current without being selected, so the slots behind these actions
// must cope with an empty selection.
bool PROJECTTREE::hasCurrentRow() const
{
    return ui->f_treeview->currentIndex().isValid() || ui->f_treeview->selectionModel()->hasSelection();
}

QByteArray PROJECTTREE::currentDoctype() const
{
    return PROJECTTREE_model::itemDoctype(proxy->mapToSource(ui->f_treeview->currentIndex()));
}

QByteArray PROJECTTREE::currentId() const
{
    return PROJECTTREE_model::itemId(proxy->mapToSource(ui->f_treeview->currentIndex()));
}

QModelIndexList PROJECTTREE::selectedRows() const
{
    return ui->f_treeview->selectionModel()->selectedRows(0);
}

void PROJECTTREE::slotContextMenu(const QPoint &point)
{
    // Opening or closing a row does not call updateActions(), so expand and collapse are brought
    // up to date before the menu shows.
    updateActions();
    contextMenu->exec(ui->f_treeview->viewport()->mapToGlobal(point));
}

QVariantMap PROJECTTREE::linkTarget() const
{
    // The root is described as a project even when it is the plain "root". While the model names
    // no root, the remembered rootId stands in.
    QVariantMap root { { QStringLiteral("id"), model->rootId().isEmpty() ? rootId : model->rootId() },
        { QStringLiteral("doctype"), QByteArrayLiteral("project") } };
    const QModelIndex current = ui->f_treeview->currentIndex();
    const QModelIndex source = proxy->mapToSource(current);
    const QByteArray id = PROJECTTREE_model::itemId(source);
    if (!current.isValid() || id.isEmpty() || !selectedRows().contains(current))
        return root;
    // One closed ancestor is enough to put the row out of sight. With A > B > current, B open but
    // A closed, the new document goes under the root and not to a place the user cannot see.
    for (QModelIndex up = current.parent(); up.isValid(); up = up.parent()) {
        if (!ui->f_treeview->isExpanded(up))
            return root;
    }
    return QVariantMap { { QStringLiteral("id"), id },
        { QStringLiteral("doctype"), PROJECTTREE_model::itemDoctype(source) } };
}

void PROJECTTREE::addDocument(const QByteArray &doctype)
{
    const QVariantMap target = linkTarget();
    // No parent: an editor outlives the tab, so closing the tab never takes
    // unsaved edits along.
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    if (!window)
        return;
    // Queued, so that the reload runs after the editor's own code has returned. The tab is the
    // receiver, so the connection ends by itself when the tab is deleted before the editor.
    connect(window, &DOCUMENT::documentSaved, this, &PROJECTTREE::slotDocumentSaved, Qt::QueuedConnection);
    window->show();
    window->setParentId(target.value(QStringLiteral("id")).toByteArray(),
        target.value(QStringLiteral("doctype")).toByteArray());
    // The parent is set before the load; the empty id stands for a document that does not exist
    // yet.
    window->slotLoad(QByteArray(), QByteArray());
}

void PROJECTTREE::slotSpamAdd()
{
    addDocument("spam");
}

// doctype picks the window and need not be the document's own: slotSpam() opens a note with
// "spam". A doctype without a window opens nothing.
void PROJECTTREE::openEditor(const QByteArray &id, const QByteArray &doctype)
{
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    if (!window)
        return;
    connect(window, &DOCUMENT::documentSaved, this, &PROJECTTREE::slotDocumentSaved, Qt::QueuedConnection);
    connect(
        window, &DOCUMENT::documentDeleted, this, &PROJECTTREE::slotDocumentDeleted, Qt::QueuedConnection);
    window->show();
    window->slotLoad(id, QByteArray());
}

void PROJECTTREE::slotEdit()
{
    // A document can hang in several places of the tree. With two of its rows selected, the second
    // is skipped and one editor opens.
    QSet<QByteArray> opened;
    for (const QModelIndex &row : selectedRows()) {
        const QModelIndex source = proxy->mapToSource(row);
        const QByteArray id = PROJECTTREE_model::itemId(source);
        const QByteArray doctype = PROJECTTREE_model::itemDoctype(source);
        if (opened.contains(id) || doctype.isEmpty())
            continue;
        opened.insert(id);
        openEditor(id, doctype);
    }
}

void PROJECTTREE::slotEdit(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QModelIndex source = proxy->mapToSource(index);
    const QByteArray doctype = PROJECTTREE_model::itemDoctype(source);
    if (!doctype.isEmpty())
        openEditor(PROJECTTREE_model::itemId(source), doctype);
}

void PROJECTTREE::slotEdit(const QByteArray &id)
{
    if (id.isEmpty())
        return;
    // The preview hands over only an id, so the document is read to learn its doctype; when the
    // read brings none, no editor opens.
    const QByteArray doctype = IOORVI::load(id).value(QStringLiteral("doctype")).toByteArray();
    if (!doctype.isEmpty())
        openEditor(id, doctype);
}

void PROJECTTREE::slotCopy()
{
    // Copy and paste share the proxy's drag and drop code: mimeData() here, dropMimeData() in
    // slotPaste(). The clipboard takes ownership of the data, so it must not be deleted here.
    QMimeData *data = proxy->mimeData(selectedRows());
    QApplication::clipboard()->setMimeData(data);
}

void PROJECTTREE::slotPaste()
{
    QModelIndex target = ui->f_treeview->currentIndex();
    // A row that holds no children passes the paste on to its parent: with a note under project P
    // current, the data goes into P. A note at the top level has no parent row, so nothing is
    // pasted.
    if (!DOCUMENT_PLUGINS::holdsChildren(proxy->itemDoctype(target)))
        target = target.parent();
    if (!target.isValid() || !DOCUMENT_PLUGINS::holdsChildren(proxy->itemDoctype(target)))
        return;
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // Row and column -1 mean a drop on target itself, not between its children.
    if (data)
        proxy->dropMimeData(data, Qt::CopyAction, -1, -1, target);
}

// Tells the user about a refusal itself, so callers just stop on false. Without a user cache the
// zones are not asked and the answer is true.
bool PROJECTTREE::grantedProject(const QModelIndex &index)
{
    const QVariantList zones = PROJECTTREE_model::itemZones(proxy->mapToSource(index));
    if (!orvi::userCache || orvi::userCache->hasZoneAccess(zones))
        return true;
    DialogAnswerer::message(QMessageBox::Critical, this, tr("Access denied"),
        tr("Sorry, you are not granted to see the project"));
    return false;
}

void PROJECTTREE::slotOpenNewTab()
{
    const QModelIndex current = ui->f_treeview->currentIndex();
    if (proxy->itemDoctype(current) != "project")
        return;
    if (grantedProject(current))
        emit sigOpenNewTab(PROJECTTREE_model::itemId(proxy->mapToSource(current)));
}

// Goes straight to the model, so neither restoreExpanded() nor sigReloaded follows; rootId catches
// up through slotRootChanged(). The preview timer is silenced as in reload(), since the rows it
// would load from are being replaced.
void PROJECTTREE::slotChangeRootId()
{
    const QModelIndex current = ui->f_treeview->currentIndex();
    if (proxy->itemDoctype(current) != "project" || !grantedProject(current))
        return;
    const QByteArray id = PROJECTTREE_model::itemId(proxy->mapToSource(current));
    previewTimer->blockSignals(true);
    previewTimer->stop();
    model->reload(id);
    previewTimer->blockSignals(false);
    ui->f_treeview->createHeaderMenu();
}

void PROJECTTREE::slotExpand()
{
    ui->f_treeview->expand(ui->f_treeview->currentIndex());
    // Expanding may bring in children; the proxy sorts and filters again with them in place.
    proxy->invalidate();
}

void PROJECTTREE::slotExpandAll()
{
    // While the flag is set slotExpanded() records nothing, so the next reload returns to the rows
    // remembered before. Depth counts from 0, so at most eleven levels are opened.
    expandingAll = true;
    ui->f_treeview->expandToDepth(10);
    expandingAll = false;
    proxy->invalidate();
}

void PROJECTTREE::slotCollapse()
{
    ui->f_treeview->collapse(ui->f_treeview->currentIndex());
}

// expanded stays as it was: after "Collapse all" the next reload opens the remembered rows again.
// slotCollapse() differs, as the view's signal makes slotCollapsed() forget the row.
void PROJECTTREE::slotCollapseAll()
{
    expandingAll = true;
    ui->f_treeview->collapseAll();
    expandingAll = false;
}

// The current note opens in the newsletter window: saved or sent from
// there, it is a newsletter.
void PROJECTTREE::slotSpam()
{
    if (currentDoctype() == "note")
        openEditor(currentId(), "spam");
}

void PROJECTTREE::slotSend()
{
    for (const QModelIndex &index : selectedRows()) {
        auto *sender = new DOCUMENT_MAIL_SENDER(this);
        sender->setDocumentId(PROJECTTREE_model::itemId(proxy->mapToSource(index)));
        sender->show();
    }
}

// Imports under the current project, or under the root.

void PROJECTTREE::slotImportDocuments()
{
    // Has no parent, so closing the tab does not take a running import along; one that finishes
    // after that reloads nothing, as the connection went with the tab.
    auto *dialog = new DBIMPORT(nullptr);
    connect(dialog, &DBIMPORT::finished, this, qOverload<>(&PROJECTTREE::reload));
    dialog->setProject(currentProjectOrRoot());
    dialog->show();
}

void PROJECTTREE::slotImport()
{
    auto *import = new IMPORT_DATA(this);
    // Only passed on: this connection does not reload the tree, that is left to the receivers of
    // documentsImported.
    connect(import, &IMPORT_DATA::imported, this, &PROJECTTREE::documentsImported);
    import->setProject(currentProjectOrRoot());
    import->show();
}

void PROJECTTREE::slotBizlist()
{
    auto *bizlist = new BIZLIST(this);
    connect(bizlist, &BIZLIST::documentSaved, this, &PROJECTTREE::slotDocumentSaved, Qt::QueuedConnection);
    bizlist->setProject(currentProjectOrRoot());
    bizlist->show();
}

// Export, printing and the summary.

void PROJECTTREE::slotExport()
{
    MODELEXPORT exporter(this);
    // The proxy rather than the model is exported, so the rows come in the order the tree shows.
    exporter.setModel(proxy);
    exporter.setView(ui->f_treeview);
    exporter.setFileName(QStringLiteral("projecttree"));
    exporter.setTitle(tr("Exported data"));
    exporter.saveAs();
}

void PROJECTTREE::slotExportDocument()
{
    for (const QModelIndex &index : selectedRows())
        DOCUMENTEXPORT::exportDocument(PROJECTTREE_model::itemId(proxy->mapToSource(index)));
}

void PROJECTTREE::slotImportDocument()
{
    const QByteArray target = currentProjectOrRoot();
    // The target is passed as a project even when it is the plain "root", as in linkTarget(). The
    // reload follows whether or not anything was imported.
    DOCUMENTEXPORT::importDocument(target, "project");
    reload();
}

void PROJECTTREE::slotPrint()
{
    renderSelection(true);
}

void PROJECTTREE::slotSaveAs()
{
    renderSelection(false);
}

void PROJECTTREE::renderSelection(bool toPrinter)
{
    // The ids are gathered in one documenter, so several selected rows are printed or saved
    // together; with none selected nothing starts.
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty())
        return;
    DOCUMENTER documenter(this);
    for (const QModelIndex &index : rows)
        documenter.addId(PROJECTTREE_model::itemId(proxy->mapToSource(index)));
    if (toPrinter)
        documenter.print();
    else
        documenter.saveAs();
}

void PROJECTTREE::slotSummary()
{
    for (const QModelIndex &index : selectedRows()) {
        auto *dialog = new SUMMARY_project_dialog(PROJECTTREE_model::itemId(proxy->mapToSource(index)), this);
        dialog->show();
    }
}

// Another current row, or none, gives the literal "root": a note inside project P does not lead to
// P. linkTarget() differs, falling back to the root the tree shows.
QByteArray PROJECTTREE::currentProjectOrRoot() const
{
    return currentDoctype() == "project" ? currentId() : QByteArrayLiteral("root");
}
