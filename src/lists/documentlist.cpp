/*
 * Builds the list widget and handles what a user does in it: finding, opening, deleting,
 * filtering, exporting and previewing documents. The constructor makes timers, actions and
 * buttons, and a zero timer then runs init(), which creates the model, puts a sorting proxy over
 * it and wires the view. Rows carry their document id in Qt::UserRole of column 0, and the actions
 * work from those ids, not from row numbers. Saves and removals come back as signals, update
 * filterIds and awaitedWrites, and end in reload() or dropRows(). Requests and dialogs can run
 * nested event loops, so code after such a wait checks a QPointer before it touches the list
 * again.
 */
#include "lists/documentlist.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "document/document.h"
#include "document/document_dialog_delete.h"
#include "export/documenter.h"
#include "export/documentexport.h"
#include "export/modelexport.h"
#include "lists/chooser.h"
#include "lists/documentlist_filler.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_scripts.h"
#include "lists/logging.h"
#include "lists/mproxymodel.h"
#include "preview/document_preview.h"
#include "store/document_changes.h"
#include "store/document_plugins.h"
#include "store/ioorvi.h"
#include "ui_documentlist.h"
#include "widgets/actions.h"
#include "widgets/contentwidths.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"
#include "widgets/panewidth.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

// Creates only what needs no doctype. Virtual calls made here would not reach the derived list, so
// the model, the header state and the preview are left to init(). Until that has run, model and
// proxy are null, and slots that can come earlier check for it.
DOCUMENTLIST::DOCUMENTLIST(QWidget *parent, bool chooserMode)
    : QWidget(parent)
    , ui(new Ui::DOCUMENTLIST)
    , constructionParent(parent)
    , chooser(chooserMode)
    , m_filler(std::make_unique<DOCUMENTLIST_FILLER>(*this))
{
    ui->setupUi(this);

    // Waits for a pause in typing: slotFind(QString) restarts this timer at each change, so three
    // letters typed within 250 ms of one another cause one search, not three.
    findTimer = new QTimer(this);
    findTimer->setSingleShot(true);
    findTimer->setInterval(250);
    connect(findTimer, &QTimer::timeout, this, qOverload<>(&DOCUMENTLIST::slotFind));
    // Delays the loading of the preview by a second after the last change of row, so that walking
    // through the list with the arrow keys does not load the documents passed on the way.
    previewTimer = new QTimer(this);
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(1000);
    connect(previewTimer, &QTimer::timeout, this, qOverload<>(&DOCUMENTLIST::slotPreviewLoad),
        Qt::QueuedConnection);
    connect(this, &DOCUMENTLIST::sigReloaded, this, &DOCUMENTLIST::slotReloaded);
    // With an interval of 0 it fires on the next pass of the event loop. Several saves announced
    // in one pass restart the same timer and so give one reload.
    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(0);
    connect(m_followTimer, &QTimer::timeout, this, &DOCUMENTLIST::reload);
    connect(DOCUMENT_CHANGES::instance(), &DOCUMENT_CHANGES::saved, this, &DOCUMENTLIST::followSaved);
    connect(DOCUMENT_CHANGES::instance(), &DOCUMENT_CHANGES::removed, this, &DOCUMENTLIST::followRemoved);

    // The same gesture has two meanings: a chooser reports the id through choosedId(), any other
    // list opens the editor.
    if (chooser)
        connect(ui->f_treeview, &QAbstractItemView::doubleClicked, this, &DOCUMENTLIST::slotChoosed);
    else
        connect(ui->f_treeview, &QAbstractItemView::doubleClicked, this,
            qOverload<QModelIndex>(&DOCUMENTLIST::slotEdit));

    MTreeView *view = ui->f_treeview;

    actionClear = Actions::make(this, ":/cancel.svg", tr("Clear the find text"));
    ui->f_clear->setDefaultAction(actionClear);

    actionAdd = Actions::make(this, ":/add.svg", tr("Add new item"));
    ui->f_add->setDefaultAction(actionAdd);
    actionEdit = Actions::make(this, ":/edit.svg", tr("Modify item"));
    ui->f_edit->setDefaultAction(actionEdit);
    actionDel = Actions::make(this, ":/del.svg", tr("Delete item"));
    ui->f_del->setDefaultAction(actionDel);
    // A chooser is for picking, so its context menu, which is made of the view's actions, gets no
    // entries that change documents.
    if (!chooser) {
        view->addAction(actionAdd);
        view->addAction(actionEdit);
        view->addAction(actionDel);
    }
    actionRefresh = Actions::make(this, ":/refresh.svg", tr("Reload list"));
    ui->f_refresh->setDefaultAction(actionRefresh);
    view->addAction(actionRefresh);

    actionAddId = Actions::make(this, ":/add.svg", tr("Add existing item"));
    actionDelId = Actions::make(this, ":/del.svg", tr("Remove from list"));
    // Disabled actions do not react to their shortcuts either, so Ins, Return and Del have no
    // effect in a chooser even though they are assigned below.
    for (QAction *action : { actionAdd, actionEdit, actionDel, actionAddId, actionDelId })
        action->setEnabled(!chooser);

    if (!chooser) {
        view->addAction(
            Actions::make(this, ":/export.svg", tr("Export data"), QString(), &DOCUMENTLIST::slotExport));
        view->addAction(Actions::make(this, ":/export.svg", tr("Export document to file"), QString(),
            &DOCUMENTLIST::slotExportDocument));
    }
    actionCopy = Actions::make(this, nullptr, tr("Copy"), QString(), &DOCUMENTLIST::slotCopy);
    view->addAction(actionCopy);
    actionPaste = Actions::make(this, nullptr, tr("Paste"), QString(), &DOCUMENTLIST::slotPaste);
    view->addAction(actionPaste);
    actionPrint
        = Actions::make(this, ":/print.svg", tr("Print documents"), QString(), &DOCUMENTLIST::slotPrint);
    view->addAction(actionPrint);
    actionSaveAs
        = Actions::make(this, ":/save.svg", tr("Save documents"), QString(), &DOCUMENTLIST::slotSaveAs);
    view->addAction(actionSaveAs);

    // The shortcuts act while the list has the focus, so that two lists in
    // one window do not fight over Ins, Del and Return.
    const QList<QPair<QAction *, const char *>> shortcuts { { actionAdd, "Ins" }, { actionEdit, "Return" },
        { actionDel, "Del" }, { actionRefresh, "F5" }, { actionCopy, "CTRL+C" }, { actionPaste, "CTRL+V" } };
    for (const QPair<QAction *, const char *> &shortcut : shortcuts) {
        shortcut.first->setShortcut(QKeySequence(QString::fromLatin1(shortcut.second)));
        shortcut.first->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }

    ui->f_button_widget->setVisible(!chooser);
    // Without its buttons the column under them takes no room either.
    if (chooser)
        ui->verticalSpacer->changeSize(0, 40, QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Typing goes to the overload with a text argument, which just restarts findTimer; the search
    // itself is the overload without arguments.
    connect(ui->f_findtext, &QLineEdit::textChanged, this, qOverload<QString>(&DOCUMENTLIST::slotFind));
    // A pane width that the user chose is not changed any more.
    connect(ui->f_splitter, &QSplitter::splitterMoved, this, [this] { fitPreview = false; });

    // Runs once control is back in the event loop, when the derived constructor has finished and
    // doctype(), createModel() and setupModel() reach the derived class. It also lets the creator
    // set the connection override or a filter first.
    QTimer::singleShot(0, this, &DOCUMENTLIST::init);
}

// Stops what could still call into the list, then remembers the layout while the view and the
// splitter exist. Calls to virtual slots from here run this class's version, as the derived part
// is already gone.
DOCUMENTLIST::~DOCUMENTLIST()
{
    if (preview) {
        preview->stop();
        // A signal that the preview still sends while it winds down must not reach a list that is
        // half destroyed.
        blockSignalsRecursive(preview);
    }
    previewTimer->stop();
    // A list that never set itself up has no header or pane of its own.
    if (model) {
        ui->f_treeview->saveHeaderState();
        slotSplitterSave();
    }
    // Frees just the struct of pointers. The widgets themselves are children of the list and are
    // deleted by the QWidget destructor.
    delete ui;
}

// Second half of the construction, run once: model, custom columns, proxy, view, preview, and last
// the end of the set-up. The order matters, because later steps use the object name, the proxy and
// the selection model that earlier ones make.
void DOCUMENTLIST::init()
{
    // Any state but New means that the set-up has begun or the list was stopped before it could.
    if (m_fillState != FillState::New)
        return;
    advance(FillEvent::SetUpBegins);
    const QString parentName = constructionParent ? constructionParent->objectName() : QString();
    // The name is also the settings key of the splitter. With parent "tabs" and doctype "person"
    // it is "documentlist_tabs_person", and the splitter state is kept under
    // "documentlist_tabs_person_splitterState", so the same doctype keeps separate layouts under
    // differently named parents.
    setObjectName(QStringLiteral("documentlist_%1_%2").arg(parentName, doctype()));

    model = createModel();
    connect(model, &DOCUMENTLIST_MODEL::droppedId, this, &DOCUMENTLIST::slotDroppedId);

    // These actions are connected here and not in the constructor, so triggering one before the
    // set-up has begun does nothing.
    connect(actionEdit, &QAction::triggered, this, qOverload<>(&DOCUMENTLIST::slotEdit));
    connect(actionClear, &QAction::triggered, ui->f_findtext, &QLineEdit::clear);
    connect(actionAdd, &QAction::triggered, this, &DOCUMENTLIST::slotAdd);
    connect(actionDel, &QAction::triggered, this, &DOCUMENTLIST::slotDel);
    connect(actionRefresh, &QAction::triggered, this, &DOCUMENTLIST::reload);
    connect(actionAddId, &QAction::triggered, this, &DOCUMENTLIST::slotAddId);
    connect(actionDelId, &QAction::triggered, this, &DOCUMENTLIST::slotDelId);

    setupModel(model);
    // Events can be handled while the custom columns are read. At that time model is set but proxy
    // is still null, which is why slots such as slotFind() and slotCopy() test proxy.
    initCustomColumns();

    proxy = new MProxyModel(this);
    // Rows are put in their sorted place as they are added or changed, so proxy rows and model
    // rows differ. An index from the view has to go through mapToSource() before the model can use
    // it.
    proxy->setDynamicSortFilter(true);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy->setSourceModel(model);
    MTreeView *view = ui->f_treeview;
    view->setModel(proxy);
    view->setObjectName(QStringLiteral("f_treeview_%1_%2").arg(parentName, doctype()));
    // Remembers whether the user has a stored header, which decides in fitColumnsOnce() whether
    // column widths may be chosen for them.
    fitNames = !view->hasStoredHeader();
    // A list opens in ascending order of its first column until the
    // remembered header says otherwise.
    view->header()->setSortIndicator(0, Qt::AscendingOrder);
    view->restoreHeaderState();
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Turning sorting on sorts at once by the header's indicator, so the default order and the
    // remembered header have to be in place before this.
    view->setSortingEnabled(true);

    initPreview();

    // The preview is fed in two steps: slotCurrentSelectionChanged() turns the current row into an
    // id and a revision and emits this signal, which starts the preview delay. Blocking the list's
    // signals therefore keeps the preview from loading.
    connect(this, &DOCUMENTLIST::currentSelectionChange, this,
        qOverload<QByteArray, QByteArray>(&DOCUMENTLIST::slotPreviewLoad));
    // setModel() gives the view a new selection model, so this connection can be made only after
    // it.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &DOCUMENTLIST::slotCurrentSelectionChanged);

    QTimer::singleShot(0, this, &DOCUMENTLIST::slotLoadSplitterPos);
    // Comes last because it may start a fill: a reload() asked for during the set-up begins here,
    // and a list stopped meanwhile goes here.
    advance(FillEvent::SetUpEnds);
}

// Gives the id of the current row whichever column is current, or an invalid QVariant when there
// is none. The current row need not be a selected one.
QVariant DOCUMENTLIST::currentId()
{
    const QModelIndex current = ui->f_treeview->currentIndex();
    if (!current.isValid())
        return QVariant();
    return QVariant(current.sibling(current.row(), 0).data(Qt::UserRole).toByteArray());
}

QVariantList DOCUMENTLIST::selectedIds()
{
    QVariantList ids;
    for (const QModelIndex &index : selectedRows())
        ids.append(QVariant(index.data(Qt::UserRole).toByteArray()));
    return ids;
}

// Returns column 0 indexes of the proxy, where the id and the name are found. The view has no
// selection model until init() gives it a model, and the result is empty then.
QModelIndexList DOCUMENTLIST::selectedRows() const
{
    QItemSelectionModel *selection = ui->f_treeview->selectionModel();
    return selection ? selection->selectedRows(0) : QModelIndexList();
}

// Appends to both lists in step, so names.at(i) belongs to ids.at(i); deleteDocuments() relies on
// that. The copies stay usable when rows move or vanish later.
DOCUMENTLIST::Selection DOCUMENTLIST::selectedDocuments() const
{
    Selection selection;
    for (const QModelIndex &index : selectedRows()) {
        selection.ids.append(index.data(Qt::UserRole).toByteArray());
        selection.names.append(index.data(Qt::DisplayRole).toString());
    }
    return selection;
}

MTreeView *DOCUMENTLIST::treeView()
{
    return ui->f_treeview;
}

QString DOCUMENTLIST::title()
{
    return DOCUMENT_PLUGINS::title(doctype().toUtf8());
}

DOCUMENT *DOCUMENTLIST::createForm(QWidget *parent)
{
    return DOCUMENT::create(parent, doctype().toUtf8());
}

DOCUMENT_PREVIEW_abstract *DOCUMENTLIST::createPreview(QWidget *parent)
{
    return new DOCUMENT_PREVIEW(parent);
}

void DOCUMENTLIST::initPreview()
{
    // The guarded pointer may stay null, since a derived list can return no preview; the code that
    // uses it later has to test it.
    preview = createPreview(this);
    if (!preview) {
        // No empty pane beside a list without a preview.
        ui->f_scrollArea->hide();
        return;
    }
    ui->f_preview->layout()->addWidget(preview);
    // The preview hands over an id without a revision, so the editor is opened through the
    // overload that first loads the document to learn its doctype.
    connect(preview.data(), &DOCUMENT_PREVIEW_abstract::editDoc, this,
        qOverload<QByteArray>(&DOCUMENTLIST::slotEdit));
    // Stays hidden until a row becomes current; slotCurrentSelectionChanged() shows it.
    preview->hide();
}

bool DOCUMENTLIST::isFiltering()
{
    return filtering;
}

QVariantList DOCUMENTLIST::filter()
{
    return filterIds;
}

DOCUMENTLIST_MODEL *DOCUMENTLIST::createModel()
{
    return new DOCUMENTLIST_MODEL(this);
}

void DOCUMENTLIST::addWidget(QWidget *widget)
{
    ui->f_button_widget->layout()->addWidget(widget);
}

void DOCUMENTLIST::addButton(QWidget *widget)
{
    ui->f_button_widget->layout()->addWidget(widget);
}

void DOCUMENTLIST::addBottomWidget(QWidget *widget)
{
    ui->f_bottom->addWidget(widget, 0);
}

// --- Filter mode ---

void DOCUMENTLIST::switchFilterOn()
{
    // Set for a chooser too, so that its rows are limited to the filter; just the change of
    // buttons and menu entries below is skipped there.
    filtering = true;
    if (chooser)
        return;
    // A button holding two actions would grow a menu arrow.
    ui->f_add->removeAction(actionAdd);
    ui->f_add->setDefaultAction(actionAddId);
    ui->f_del->removeAction(actionDel);
    ui->f_del->setDefaultAction(actionDelId);
    MTreeView *view = ui->f_treeview;
    // Removing an action that is not there does nothing, so calling this again, as each change of
    // the filter does, leaves one menu entry and not several.
    view->removeAction(actionAddId);
    view->addAction(actionAddId);
    view->removeAction(actionDelId);
    view->addAction(actionDelId);
}

// Replaces the filter and drops duplicates while keeping the order: a, b, a becomes a, b. The list
// is passed by value, so clearing filterIds cannot empty it. The rows change at the next reload(),
// which the caller has to ask for.
void DOCUMENTLIST::setFilter(QVariantList idlist)
{
    switchFilterOn();
    filterIds.clear();
    for (const QVariant &id : qAsConst(idlist)) {
        if (!filterIds.contains(id))
            filterIds.append(id);
    }
}

void DOCUMENTLIST::addToFilter(QVariant id)
{
    switchFilterOn();
    if (!filterIds.contains(id))
        filterIds.append(id);
}

// Turns filter mode on even when the id is not in the filter, as the other filter methods do.
void DOCUMENTLIST::removeFromFilter(QVariant id)
{
    switchFilterOn();
    // Goes backwards, so that a removal does not shift entries that are still to be checked.
    for (int i = filterIds.size() - 1; i >= 0; --i) {
        if (filterIds.at(i) == id)
            filterIds.removeAt(i);
    }
}

// Empties the set but stays in filter mode, which means a list of no documents. To show the whole
// doctype again, use setFiltering(false).
void DOCUMENTLIST::clearFilter()
{
    switchFilterOn();
    filterIds.clear();
}

// Turning the mode off undoes the exchange of buttons and menu entries from switchFilterOn() and
// forgets the ids, so turning it on again starts from an empty filter.
void DOCUMENTLIST::setFiltering(bool on)
{
    if (on) {
        switchFilterOn();
        return;
    }
    filtering = false;
    ui->f_add->removeAction(actionAddId);
    ui->f_add->setDefaultAction(actionAdd);
    ui->f_del->removeAction(actionDelId);
    ui->f_del->setDefaultAction(actionDel);
    ui->f_treeview->removeAction(actionAddId);
    ui->f_treeview->removeAction(actionDelId);
    filterIds.clear();
}

// --- Opening documents ---

// Editor windows get no parent: a list that goes (a closed tab, a chooser
// after its pick) must not take open editors, and their unsaved edits, with
// it. The list follows them through their signals only.
void DOCUMENTLIST::openWindow(DOCUMENT *window, const QByteArray &id, const QByteArray &rev)
{
    connect(window, &DOCUMENT::documentSaved, this, &DOCUMENTLIST::slotDocumentSaved);
    connect(window, &DOCUMENT::documentDeleted, this, &DOCUMENTLIST::slotDocumentDeleted);
    window->show();
    window->slotLoad(id, rev);
}

// Takes an index of the proxy or of the model, in any column. The id comes from column 0; the
// revision comes from the model's own record when the index can be traced to it, otherwise from
// the role after the id's.
void DOCUMENTLIST::slotEdit(QModelIndex index)
{
    if (!index.isValid())
        return;
    const QModelIndex first = index.sibling(index.row(), 0);
    const QByteArray id = first.data(Qt::UserRole).toByteArray();
    QModelIndex source = first;
    if (proxy && first.model() == proxy)
        source = proxy->mapToSource(first);
    const QByteArray rev = model && source.model() == model ? model->rowRevision(source)
                                                            : first.data(Qt::UserRole + 1).toByteArray();
    if (DOCUMENT *window = createForm(nullptr))
        openWindow(window, id, rev);
}

void DOCUMENTLIST::slotEdit()
{
    for (const QModelIndex &index : selectedRows())
        slotEdit(index);
}

void DOCUMENTLIST::slotEdit(QByteArray id)
{
    slotEdit(id, QByteArray());
}

// Finds the editor by the doctype stored in the document, not by that of this list, so a preview
// can open a linked document of another kind.
void DOCUMENTLIST::slotEdit(QByteArray id, QByteArray rev)
{
    if (id.isEmpty())
        return;
    // The load can wait for the server, and the list may be deleted in that time. No member may be
    // used before the check that follows.
    QPointer<DOCUMENTLIST> self(this);
    const QByteArray type = IOORVI::load(id, rev).value(QStringLiteral("doctype")).toByteArray();
    if (!self)
        return;
    if (type.isEmpty()) {
        qCDebug(lcLists) << "Error: doctype empty";
        return;
    }
    if (DOCUMENT *window = DOCUMENT::create(nullptr, type))
        openWindow(window, id, rev);
}

void DOCUMENTLIST::slotAdd()
{
    // An empty id and revision open the editor on a new document.
    if (DOCUMENT *window = createForm(nullptr))
        openWindow(window, QByteArray(), QByteArray());
}

// Answers a save in an editor that this list opened. In filter mode the id joins the filter first,
// so a newly added document is among the rows that the reload asks for. The awaited write also has
// to be recorded before reload().
void DOCUMENTLIST::slotDocumentSaved(QByteArray id, QByteArray rev)
{
    if (filtering && !id.isEmpty())
        addToFilter(QVariant(id));
    awaitSave(id, rev);
    refreshPreview(id);
    reload();
}

// Takes the rows out at once and then reloads. The awaited entry is marked with true as a removal,
// where awaitSave() passes false, so that the next read does not bring the document back from an
// older state of the view.
void DOCUMENTLIST::slotDocumentDeleted(QByteArray id, QByteArray rev)
{
    Q_UNUSED(rev)
    if (filtering)
        removeFromFilter(QVariant(id));
    if (!id.isEmpty()) {
        awaitedWrites.append({ id, QByteArray(), true });
        dropRows(id);
    }
    reload();
}

// A list shows what its doctype's documents are now, whichever window
// wrote them: a save of one of its documents reloads it (in filter mode only
// of an id in the filter), a removal takes the rows out at once. A list of
// another database follows none of them.
void DOCUMENTLIST::followSaved(QByteArray id, QByteArray rev, QByteArray type)
{
    if (hasConnectionOverride() || isStopped() || !model)
        return;
    // Comes before the checks on loading and filter because the preview compares the id itself: it
    // may show the saved document even when the list has no reason to reload.
    refreshPreview(id);
    if (!m_loaded)
        return;
    // With a filter of a and b, a save of c is ignored even if its doctype fits. Without a filter
    // the doctype alone decides.
    const bool shown = filtering ? filterIds.contains(QVariant(id)) : type == doctype().toUtf8();
    if (!shown)
        return;
    awaitSave(id, rev);
    m_followTimer->start();
}

// Revisions begin with a generation number. For "1-ab" the id alone is awaited, for "3-cd" the id
// with that revision, and without an id or a revision nothing is.
void DOCUMENTLIST::awaitSave(const QByteArray &id, const QByteArray &rev)
{
    // A new document shows by its row alone; a changed one when its rows
    // carry the saved revision (the fill reads them by their keys).
    if (!id.isEmpty() && rev.startsWith("1-"))
        awaitedWrites.append({ id, QByteArray(), false });
    else if (!id.isEmpty() && !rev.isEmpty())
        awaitedWrites.append({ id, rev, false });
}

// Needs no reload, because taking rows out requires nothing from the server.
void DOCUMENTLIST::followRemoved(QByteArray id)
{
    if (hasConnectionOverride() || isStopped() || !model)
        return;
    dropRows(id);
}

// Cleans three places that may each hold the document on their own: the filter, the model's rows
// and the preview. An id that is in none of them changes nothing.
void DOCUMENTLIST::dropRows(const QByteArray &id)
{
    if (filtering && filterIds.contains(QVariant(id)))
        removeFromFilter(QVariant(id));
    if (model) {
        // No preview loads for the rows that the removal makes current.
        const QSignalBlocker quiet(this);
        // Counts down, since a removed row moves those below it up, and goes on after a hit
        // because a document may have more than one row.
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            if (model->index(row, 0).data(Qt::UserRole).toByteArray() == id)
                model->removeRow(row);
        }
    }
    if (preview && previewId == id) {
        // A load still waiting on the timer would otherwise ask for the removed document, and a
        // kept previewId would let refreshPreview() match it later.
        previewTimer->stop();
        previewId.clear();
        preview->hide();
    }
}

// Keeps the id but forgets the revision, which the save has made out of date, then loads after the
// usual delay. A hidden preview is left alone.
void DOCUMENTLIST::refreshPreview(const QByteArray &id)
{
    if (preview && !id.isEmpty() && previewId == id && preview->isVisible()) {
        previewRev.clear();
        previewTimer->start();
    }
}

// --- Filter and chooser actions ---

void DOCUMENTLIST::slotAddId()
{
    // Picks from a second list of the same doctype in chooser mode; a null clone means that there
    // is nothing to pick from.
    DOCUMENTLIST *copy = clone(this, true);
    if (!copy)
        return;
    copy->hostname = hostname;
    copy->dbname = dbname;
    copy->port = port;
    copy->user = user;
    copy->password = password;
    QPointer<DOCUMENTLIST> self(this);
    QPointer<CHOOSER> dialog = new CHOOSER(this, copy);
    // Runs a nested event loop, in which the list or the dialog may be deleted. Both are checked
    // before the chosen ids are read, and the ids are copied out before the dialog is deleted.
    const int result = DialogAnswerer::exec(dialog);
    if (!self || !dialog)
        return;
    const QVariantList chosen = dialog->choosedIds();
    delete dialog;
    if (result != QDialog::Accepted)
        return;
    for (const QVariant &id : chosen)
        addToFilter(id);
    reload();
}

// Takes documents out of the filter and not out of the database. The selection is read once
// beforehand, as the reload replaces the rows.
void DOCUMENTLIST::slotDelId()
{
    const QModelIndexList rows = selectedRows();
    for (const QModelIndex &index : rows)
        removeFromFilter(QVariant(index.data(Qt::UserRole).toByteArray()));
    if (!rows.isEmpty())
        reload();
}

void DOCUMENTLIST::slotChoosed(QModelIndex index)
{
    if (!index.isValid())
        return;
    emit choosedId(index.sibling(index.row(), 0).data(Qt::UserRole).toByteArray());
}

// Dropped ids mean something only for a set of ids; a list of a whole doctype ignores them.
void DOCUMENTLIST::slotDroppedId(QList<QByteArray> ids)
{
    if (!filtering)
        return;
    for (const QByteArray &id : qAsConst(ids))
        addToFilter(QVariant(id));
    reload();
}

// --- Clipboard, export, printing ---

void DOCUMENTLIST::slotCopy()
{
    if (!proxy)
        return;
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(proxy->mimeData(selectedRows()));
}

// Handles pasting like a drop on the list, so both take the same way through the proxy. The
// clipboard may have no data at all.
void DOCUMENTLIST::slotPaste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!proxy || !data)
        return;
    proxy->dropMimeData(data, Qt::CopyAction, 0, 0, QModelIndex());
}

void DOCUMENTLIST::slotExport()
{
    MODELEXPORT exporter(this);
    // Gets the proxy and not the model, so the export follows the order the user sees.
    exporter.setModel(proxy);
    exporter.setView(ui->f_treeview);
    exporter.setFileName(doctype());
    exporter.setTitle(tr("Exported data"));
    exporter.saveAs();
}

void DOCUMENTLIST::slotExportDocument()
{
    for (const QModelIndex &index : selectedRows())
        DOCUMENTEXPORT::exportDocument(index.data(Qt::UserRole).toByteArray());
}

// With nothing selected the empty rendering is printed or saved.
void DOCUMENTLIST::slotPrint()
{
    // Collects the selected documents in one documenter, which gives one print job and not one for
    // each document.
    DOCUMENTER documenter(this);
    for (const QModelIndex &index : selectedRows())
        documenter.addId(index.data(Qt::UserRole).toByteArray());
    documenter.print();
}

void DOCUMENTLIST::slotSaveAs()
{
    DOCUMENTER documenter(this);
    for (const QModelIndex &index : selectedRows())
        documenter.addId(index.data(Qt::UserRole).toByteArray());
    documenter.saveAs();
}

// --- Find ---

void DOCUMENTLIST::slotFind(QString)
{
    findTimer->start();
}

// Hides the rows in which no column's displayed text matches the expression, ignoring case: "^ab"
// keeps a row with "Abel" in some column. Empty text shows every row, while an invalid expression
// such as a lone "(" matches nothing and hides them all.
void DOCUMENTLIST::slotFind()
{
    MTreeView *view = ui->f_treeview;
    if (!proxy)
        return;
    // Rows that get hidden would otherwise stay selected, and delete, print or export would act on
    // documents the user cannot see.
    view->clearSelection();
    const QRegularExpression expression(ui->f_findtext->text(), QRegularExpression::CaseInsensitiveOption);
    const bool valid = expression.isValid();
    const bool all = ui->f_findtext->text().isEmpty();
    const int rows = proxy->rowCount();
    const int columns = proxy->columnCount();
    for (int row = 0; row < rows; ++row) {
        bool match = all;
        for (int column = 0; valid && !match && column < columns; ++column)
            match = proxy->index(row, column).data(Qt::DisplayRole).toString().contains(expression);
        view->setRowHidden(row, QModelIndex(), !match);
    }
}

// --- Delete ---

void DOCUMENTLIST::slotDel()
{
    // Taken before the question is shown, so the deletion covers what was selected when it was
    // asked for, even if the list reloads while the dialog is open.
    const Selection selection = selectedDocuments();
    if (selection.ids.isEmpty() || !model)
        return;
    // The store removes documents from the working database only; a list
    // that reads another one deletes nothing.
    if (hasConnectionOverride())
        return;

    QPointer<DOCUMENTLIST> self(this);
    auto *question = new DOCUMENT_dialog_delete(this);
    QPointer<DOCUMENT_dialog_delete> guard(question);
    DialogAnswerer::exec(question);
    if (!self || !guard)
        return;
    const bool accepted = question->isAccepted();
    const bool recursive = question->removeLinked();
    delete question;
    if (!accepted)
        return;

    // When alive is false the list has been deleted, and the code has to return without touching a
    // member.
    const DeleteResult result = deleteDocuments(selection, recursive, tr("Deleting documents"));
    if (!result.alive)
        return;
    const QStringList &refused = result.refused;

    if (!refused.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Delete item"),
            tr("These documents could not be deleted and stay in the list:\n\n%1")
                .arg(refused.join(QLatin1Char('\n')))));
    }
}

// Handles the documents in order, reading the current revision of each and then removing it, and
// sorts them into gone and refused. A refusal does not stop the rest. The rows are taken out after
// the loop, in one go.
DOCUMENTLIST::DeleteResult DOCUMENTLIST::deleteDocuments(
    const Selection &documents, bool recursive, const QString &title)
{
    const QList<QByteArray> &ids = documents.ids;
    const QStringList &names = documents.names;
    DeleteResult result;
    QPointer<DOCUMENTLIST> self(this);
    // Starts as false so that the early returns below, taken when the list was deleted during a
    // request, report it; set to true at the end.
    result.alive = false;
    // A child of the list, so it is deleted with it on an early return. It is shown and not
    // executed, because the loop below has to go on running.
    auto *progressDialog = new QDialog(this);
    progressDialog->setObjectName(QStringLiteral("f_delete_progress"));
    progressDialog->setWindowTitle(title);
    progressDialog->setMinimumWidth(400);
    auto *layout = new QGridLayout(progressDialog);
    auto *bar = new QProgressBar(progressDialog);
    bar->setMinimum(0);
    bar->setMaximum(ids.size());
    bar->setValue(0);
    // Shows finished and total documents, for example 2/5.
    bar->setFormat(QStringLiteral("%v/%m"));
    layout->addWidget(bar, 0, 0);
    progressDialog->show();
    QPointer<QDialog> progressGuard(progressDialog);

    // Revisions are read past the document cache: a cached one may be stale,
    // and a delete with it would be refused.
    QList<QByteArray> &gone = result.gone;
    QStringList &refused = result.refused;
    // Names of those gone whose deletion the server only accepted (202):
    // told once, after the last.
    QStringList onlyAccepted;
    for (int i = 0; i < ids.size(); ++i) {
        const QByteArray &id = ids.at(i);
        REQUEST request;
        applyConnection(&request);
        request.caching = false;
        // What went wrong is told once, in the list of refused documents.
        request.silent = true;
        const QVariantMap doc = request.get(id);
        if (!self)
            return result;
        // A document that the server no longer has counts as deleted, since its row has to go just
        // the same.
        if (doc.value(QStringLiteral("error")).toString() == QLatin1String("not_found")) {
            gone.append(id);
        } else {
            // A document that could not be read is not known to be gone.
            const QByteArray rev = doc.value(QStringLiteral("_rev")).toByteArray();
            // Without a revision no removal is tried: the document ends up among the refused, with
            // the read's error as the reason.
            bool removed = false;
            bool accepted = false;
            QString reason = request.lastError();
            if (!rev.isEmpty()) {
                const QVariantMap answer = IOORVI::remove(id, rev, recursive, IOORVI::Tell::Caller);
                if (!self)
                    return result;
                removed = !answer.contains(QStringLiteral("error"));
                accepted = answer.value(QStringLiteral("only_accepted")).toBool();
                reason = answer.value(QStringLiteral("reason")).toString();
            }
            // Refused entries read "name (reason)", or just the name when there is no reason. A
            // document without a name is listed by its id, so the user can still tell which one it
            // was.
            const QString name = names.at(i).isEmpty() ? QString::fromUtf8(id) : names.at(i);
            if (removed && accepted)
                onlyAccepted.append(name);
            if (removed)
                gone.append(id);
            else
                refused.append(reason.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, reason));
        }
        if (progressGuard)
            bar->setValue(i + 1);
    }

    // Rows are found again by id: the model may have changed while the
    // requests waited.
    for (const QByteArray &id : qAsConst(gone))
        dropRows(id);
    if (progressGuard)
        progressDialog->deleteLater();
    if (!onlyAccepted.isEmpty())
        MESSAGE::show(IOORVI::removalsNotConfirmed(onlyAccepted));
    result.alive = true;
    return result;
}

// --- Preview and splitter ---

void DOCUMENTLIST::slotCurrentSelectionChanged(QModelIndex current, QModelIndex)
{
    // Without a current row, for example after the last one was removed, there is nothing to
    // preview.
    if (!current.isValid()) {
        if (preview)
            preview->hide();
        return;
    }
    // The pane appears at once, while its content follows after the delay of previewTimer.
    if (preview)
        preview->show();
    const QModelIndex first = current.sibling(current.row(), 0);
    QModelIndex source = first;
    if (proxy && first.model() == proxy)
        source = proxy->mapToSource(first);
    const QByteArray rev = model && source.model() == model ? model->rowRevision(source)
                                                            : first.data(Qt::UserRole + 1).toByteArray();
    emit currentSelectionChange(first.data(Qt::UserRole).toByteArray(), rev);
}

// Keeps just the latest request: moving on within a second overwrites the id and the revision and
// starts the wait again.
void DOCUMENTLIST::slotPreviewLoad(QByteArray id, QByteArray rev)
{
    previewId = id;
    previewRev = rev;
    previewTimer->start();
}

void DOCUMENTLIST::slotPreviewLoad()
{
    if (!preview)
        return;
    preview->slotLoad(previewId, previewRev);
    // Tested again because the preview can wait for the server while it loads and may be gone
    // afterwards; the guarded pointer is null then.
    if (preview && preview->isVisible())
        fitPreviewToContent();
}

// Widens the pane once, for the first document shown. If the pane is not visible yet the flag
// stays set, so a later load can still do it.
void DOCUMENTLIST::fitPreviewToContent()
{
    if (!fitPreview || !ui->f_scrollArea->isVisible())
        return;
    fitPreview = false;
    widenPreviewPane(ui->f_splitter, ui->f_scrollArea);
}

// Does nothing while the list is empty and keeps the flag, so the widths come from the first fill
// that brings rows. After that the columns are left to the user.
void DOCUMENTLIST::fitColumnsOnce()
{
    if (!fitNames || !proxy || proxy->rowCount() == 0)
        return;
    fitNames = false;
    ContentWidths::fitColumnsOnFirstShow(ui->f_treeview);
}

void DOCUMENTLIST::slotLoadSplitterPos()
{
    const QVariant state = MSettings::instance()->value(objectName() + QStringLiteral("_splitterState"));
    // A stored state without usable sizes is treated like none, so the pane still gets its share
    // of the width.
    fitPreview = !state.isValid() || !splitterStateHasSizes(state.toByteArray());
    if (state.isValid())
        ui->f_splitter->restoreState(state.toByteArray());
    // Nothing remembered: the pane gets its share when the list is first
    // shown, before the columns are fitted into what is left, and more
    // room for its first document if that needs it.
    if (fitPreview) {
        // The flag is tested again inside, because the user may move the splitter, which clears
        // it, between this call and the first show.
        ContentWidths::onFirstShow(ui->f_splitter, [this] {
            if (fitPreview)
                widenPreviewPane(ui->f_splitter, ui->f_scrollArea);
        });
    }
}

// Writes under the key that slotLoadSplitterPos() reads. The object name comes from init(), so the
// destructor calls this only for a list that has a model.
void DOCUMENTLIST::slotSplitterSave()
{
    MSettings *settings = MSettings::instance();
    settings->setValue(objectName() + QStringLiteral("_splitterState"), ui->f_splitter->saveState());
    settings->sync();
}
