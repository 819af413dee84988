/*
 * Shows the timesheets of the shared time tracker and turns clicks, keys and buttons into calls on
 * it. The model is normally the process-wide TIMETRACKER itself, so a change made through one list
 * appears in the others. Operations take document ids from the selection, look up the current row
 * for each id and call the tracker with it, since rows can move between two calls. Where no
 * tracker exists, tracker() returns null and the tracker operations end early.
 */
#include "timetracking/documentlist_timetracker.h"

#include "document/document.h"
#include "lists/chooser.h"
#include "lists/documentlist_delegate.h"
#include "lists/mproxymodel.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "records/document_timesheet.h"
#include "timetracking/timetracker.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QPointer>
#include <QToolButton>

namespace {
// The button's earlier actions go, so that it shows no menu arrow.
void replaceButtonAction(QToolButton *button, QAction *action)
{
    // The loop runs over a copy of the list, since removeAction() changes the button's own.
    const QList<QAction *> old = button->actions();
    for (QAction *earlier : old)
        button->removeAction(earlier);
    button->setDefaultAction(action);
}
} // namespace

DOCUMENTLIST_TIMETRACKER::DOCUMENTLIST_TIMETRACKER(QWidget *parent, bool chooser)
    : DOCUMENTLIST(parent, chooser)
{
    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    delegate->setColumnType(TIMETRACKER::ColumnColor, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate->setColumnType(TIMETRACKER::ColumnDescription, DOCUMENTLIST_DELEGATE::ColumnHtml);
    delegate->setColumnType(TIMETRACKER::ColumnDuration, DOCUMENTLIST_DELEGATE::ColumnDuration);
    delegate->setColumnType(TIMETRACKER::ColumnSum, DOCUMENTLIST_DELEGATE::ColumnDuration);
    delegate->setColumnType(TIMETRACKER::ColumnBegin, DOCUMENTLIST_DELEGATE::ColumnDateTime);
    treeView()->setItemDelegate(delegate);

    actionStartStop = new QAction(QIcon(QStringLiteral(":/event.svg")), tr("Start / Stop"), this);
    connect(actionStartStop, &QAction::triggered, this, &DOCUMENTLIST_TIMETRACKER::slotStartStop);
    treeView()->addAction(actionStartStop);
    auto *button = new QToolButton(this);
    button->setDefaultAction(actionStartStop);
    // Has to follow setDefaultAction(): that call sets the button's text, and setting a text
    // replaces the shortcut.
    button->setShortcut(QKeySequence(QStringLiteral(" ")));
    addButton(button);

    actionRemoveFromTracker
        = new QAction(QIcon(QStringLiteral(":/del.svg")), tr("Remove timesheet from timetracker"), this);
    connect(actionRemoveFromTracker, &QAction::triggered, this, &DOCUMENTLIST_TIMETRACKER::slotDelId);
    // The button is looked up by object name; if there is none, the action is still available
    // through the tree view.
    if (auto *del = findChild<QToolButton *>(QStringLiteral("f_del")))
        replaceButtonAction(del, actionRemoveFromTracker);
    treeView()->addAction(actionRemoveFromTracker);

    actionAddToTracker
        = new QAction(QIcon(QStringLiteral(":/add.svg")), tr("Add another timesheet to timetracker"), this);
    connect(actionAddToTracker, &QAction::triggered, this, &DOCUMENTLIST_TIMETRACKER::slotAddId);
    if (auto *add = findChild<QToolButton *>(QStringLiteral("f_add")))
        replaceButtonAction(add, actionAddToTracker);
    treeView()->addAction(actionAddToTracker);

    // Forwards the shared model's signal, so this list also reports a reload that another list
    // started.
    if (TIMETRACKER::instance())
        connect(TIMETRACKER::instance(), &TIMETRACKER::sigReloaded, this, &DOCUMENTLIST::sigReloaded);
}

TIMETRACKER *DOCUMENTLIST_TIMETRACKER::tracker() const
{
    // Null when the list runs on the fallback model from createModel(); callers take that as
    // nothing to do.
    return qobject_cast<TIMETRACKER *>(listModel());
}

DOCUMENT *DOCUMENTLIST_TIMETRACKER::createForm(QWidget *parent)
{
    return DOCUMENT::create(parent, "timesheet");
}

DOCUMENTLIST *DOCUMENTLIST_TIMETRACKER::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TIMETRACKER(parent, chooser);
}

// The timesheet preview joins when the previews exist.
DOCUMENT_PREVIEW_abstract *DOCUMENTLIST_TIMETRACKER::createPreview(QWidget *parent)
{
    return DOCUMENT_PREVIEW_WIDGET::createPreview(QStringLiteral("timesheet"), parent);
}

DOCUMENTLIST_MODEL *DOCUMENTLIST_TIMETRACKER::createModel()
{
    // Without the process-wide tracker (tools, tests) the list has a model
    // of its own and its operations do nothing.
    if (TIMETRACKER::instance())
        return TIMETRACKER::instance();
    return DOCUMENTLIST::createModel();
}

void DOCUMENTLIST_TIMETRACKER::setupModel(DOCUMENTLIST_MODEL *model)
{
    // The model passed in may be the shared tracker, so whatever is set here applies to every list
    // that shows it.
    model->setDoctype("timesheet");
}

QList<QByteArray> DOCUMENTLIST_TIMETRACKER::selectedIdsNow() const
{
    QList<QByteArray> ids;
    // The id is stored under Qt::UserRole in column 0, so each index is first moved to that column
    // of its row.
    for (const QModelIndex &index : selectedRows())
        ids.append(index.sibling(index.row(), 0).data(Qt::UserRole).toByteArray());
    return ids;
}

void DOCUMENTLIST_TIMETRACKER::slotEdit(QModelIndex index)
{
    TIMETRACKER *model = tracker();
    if (!model || !index.isValid())
        return;
    // The tracker knows only its own indexes. One from the view belongs to the sorting and
    // filtering proxy and is mapped back; one that is already the tracker's is used as it is.
    const QModelIndex source = index.model() == proxyModel() ? proxyModel()->mapToSource(index) : index;
    model->slotStartStop(source);
}

// Each start or stop may wait for the server, and the rows may be rebuilt
// meanwhile: the selection is taken as ids first, each row found anew.
void DOCUMENTLIST_TIMETRACKER::slotStartStop()
{
    // A QPointer becomes null when the tracker is deleted, which can happen while a start or stop
    // waits; hence the new test in every round.
    QPointer<TIMETRACKER> model = tracker();
    if (!model)
        return;
    for (const QByteArray &id : selectedIdsNow()) {
        if (!model)
            return;
        // Negative when the timesheet has left the tracker in the meantime; it is then passed
        // over. The row is the tracker's own, so no proxy mapping is needed.
        const int row = model->rowOf(id);
        if (row >= 0)
            model->slotStartStop(model->index(row, 0));
    }
}

void DOCUMENTLIST_TIMETRACKER::slotEdit()
{
    for (const QModelIndex &index : selectedRows())
        DOCUMENTLIST::slotEdit(index);
}

void DOCUMENTLIST_TIMETRACKER::slotAdd()
{
    auto *window = qobject_cast<DOCUMENT_TIMESHEET *>(DOCUMENT::create(this, "timesheet"));
    if (!window)
        return;
    // Connected before the window is shown and loaded, so the list hears of every save or deletion
    // made in it.
    connect(window, &DOCUMENT::documentSaved, this, &DOCUMENTLIST::slotDocumentSaved);
    connect(window, &DOCUMENT::documentDeleted, this, &DOCUMENTLIST::slotDocumentDeleted);
    window->show();
    window->slotLoad(QByteArray(), QByteArray());
    window->setTrackable(true);
    window->setParentId("root", "project");
}

void DOCUMENTLIST_TIMETRACKER::reloadModel()
{
    // With a tracker, sigReloaded arrives through the connection made in the constructor; without
    // one nothing else would send it, so it is emitted here.
    if (TIMETRACKER *model = tracker())
        model->reload();
    else
        emit sigReloaded();
}

void DOCUMENTLIST_TIMETRACKER::slotAddId()
{
    if (!tracker())
        return;
    CHOOSER chooser(this, QByteArray("timesheet"));
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    // Fetched only after the dialog has closed, because the dialog runs an event loop in which the
    // tracker could go away.
    QPointer<TIMETRACKER> model = tracker();
    for (const QVariant &id : chooser.choosedIds()) {
        if (model)
            model->addId(id.toByteArray());
    }
    // One reload after the loop serves all the chosen ids.
    reload();
}

void DOCUMENTLIST_TIMETRACKER::slotDelId()
{
    QPointer<TIMETRACKER> model = tracker();
    if (!model)
        return;
    const QList<QByteArray> ids = selectedIdsNow();
    if (ids.isEmpty())
        return;
    for (const QByteArray &id : ids) {
        if (!model)
            return;
        // Looked up anew for each id because removals shift the rows: with rows 2 and 3 selected,
        // taking out row 2 moves the other up to 2, and a remembered 3 would hit the wrong
        // timesheet.
        const int row = model->rowOf(id);
        if (row >= 0)
            model->removeId(model->index(row, 0));
    }
    reload();
}
