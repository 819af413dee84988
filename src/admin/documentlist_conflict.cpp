/*
 * Shows documents with conflicting revisions as a two-level tree and lets the user settle each
 * conflict. reloadModel() reads the conflicts view, fetches each revision and stores id, revision
 * and lock state as roles of column 0. The selection handler, the editor and the winner action
 * work from those roles afterwards. Choosing a winner saves that revision first, then deletes its
 * siblings, and passes the deleted revisions to the next reload through m_resolved. The list may
 * be destroyed while a server call is under way, so the long methods hold a QPointer to themselves
 * and test it after such calls.
 */
#include "admin/documentlist_conflict.h"

#include "database/message.h"
#include "database/request.h"
#include "database/visibleread.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "lists/mproxymodel.h"
#include "lists/ui_documentlist.h"
#include "preview/document_preview_widget.h"
#include "store/document_plugins.h"
#include "store/fields_document.h"
#include "store/fields_person.h"
#include "store/ioorvi.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QPointer>
#include <QStandardItem>
#include <QToolButton>

namespace {

const QByteArray conflictsView = QByteArrayLiteral("_design/lists/_view/conflicts");

} // namespace

DOCUMENTLIST_CONFLICT::DOCUMENTLIST_CONFLICT(QWidget *parent, bool chooser) : DOCUMENTLIST(parent, chooser)
{
    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    // The column numbers follow the order of the titles in setupModel(): 2 is the description, 3
    // the zones, 4 the color.
    delegate->setColumnType(3, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate->setColumnType(4, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate->setColumnType(2, DOCUMENTLIST_DELEGATE::ColumnHtml);
    MTreeView *view = treeView();
    view->setItemDelegate(delegate);
    view->setRootIsDecorated(true);
    view->setItemsExpandable(true);

    // The list neither makes nor deletes documents.
    ui->f_add->hide();
    ui->f_del->hide();
    // Hiding a button does not disable the action, which could still be triggered another way, so
    // the actions are switched off as well.
    actionDel->setEnabled(false);
    actionDel->setVisible(false);
    actionAdd->setEnabled(false);
    actionAdd->setVisible(false);

    m_winnerAction = new QAction(QIcon(QStringLiteral(":/conflict.svg")), tr("Set as a winner"), this);
    connect(m_winnerAction, &QAction::triggered, this, &DOCUMENTLIST_CONFLICT::slotSetWinner);
    view->addAction(m_winnerAction);
    m_winnerButton = new QToolButton(this);
    m_winnerButton->setObjectName(QStringLiteral("f_winner"));
    // The button takes its text, icon and click handling from the action, so both entries lead to
    // slotSetWinner().
    m_winnerButton->setDefaultAction(m_winnerAction);
    addButton(m_winnerButton);

    // The selection model's own signals are connected later, in connectSelection(), because a view
    // has no selection model until it has a model.
    connect(view, &QAbstractItemView::clicked, this, &DOCUMENTLIST_CONFLICT::slotSelectionChanged);
    connect(view, &QAbstractItemView::activated, this, &DOCUMENTLIST_CONFLICT::slotSelectionChanged);
    m_winnerAction->setEnabled(false);
    m_winnerButton->setEnabled(false);
    actionEdit->setEnabled(false);
}

DOCUMENTLIST_CONFLICT::~DOCUMENTLIST_CONFLICT() = default;

// A conflict has no form of its own; slotEdit() hands the id and revision of a row to the base
// class instead.
DOCUMENT *DOCUMENTLIST_CONFLICT::createForm(QWidget *)
{
    return nullptr;
}

DOCUMENTLIST *DOCUMENTLIST_CONFLICT::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_CONFLICT(parent, chooser);
}

DOCUMENT_PREVIEW_abstract *DOCUMENTLIST_CONFLICT::createPreview(QWidget *parent)
{
    // Each revision in its own doctype's preview, as it was read: the user
    // sees what every side holds before choosing the one that stays.
    auto *preview = new DOCUMENT_PREVIEW_WIDGET(parent);
    preview->setShowsRevisions(true);
    return preview;
}

QString DOCUMENTLIST_CONFLICT::doctype()
{
    return QStringLiteral("conflict");
}

// The count of five is repeated in revisionRow() and reloadModel(), so a new column has to be
// added in all three places.
void DOCUMENTLIST_CONFLICT::setupModel(DOCUMENTLIST_MODEL *m)
{
    m->setDoctype(QByteArrayLiteral("conflict"));
    m->setColumnCount(5);
    const QStringList titles { tr("Name"), tr("Winner"), tr("Description"), tr("Zones"), tr("Color") };
    for (int column = 0; column < titles.size(); ++column)
        m->setHeaderData(column, Qt::Horizontal, titles.at(column), Qt::EditRole);
}

// Called on every reload but connects only once, since a second connection would run the slot
// twice per change. The flag is set only when a selection model exists, so a call that comes too
// early is made good by the next reload.
void DOCUMENTLIST_CONFLICT::connectSelection()
{
    if (m_selectionConnected || !treeView()->selectionModel())
        return;
    m_selectionConnected = true;
    connect(treeView()->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &DOCUMENTLIST_CONFLICT::slotSelectionChanged);
    connect(treeView()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &DOCUMENTLIST_CONFLICT::slotSelectionChanged);
}

QString DOCUMENTLIST_CONFLICT::title(const QVariantMap &revision, const QByteArray &id)
{
    // The separating space is added even when the person fields are missing: "Ann" and "Lee" give
    // "Ann Lee", a document named "Report" gives "Report " with a trailing space, and a revision
    // with none of the three gives " ", which is why that is tested below.
    const QString text = revision.value(DocumentFields::name).toString()
        + revision.value(PersonFields::firstname).toString() + QLatin1Char(' ')
        + revision.value(PersonFields::surname).toString();
    if (text.isEmpty() || text == QLatin1String(" "))
        return revision.value(DocumentFields::doctype).toString() + QStringLiteral(": ")
            + QString::fromUtf8(id);
    return text;
}

// Builds the five cells of one revision; they belong to the caller until it inserts them into the
// model. Column 1 stays empty here, and reloadModel() puts the icon of the current revision there.
QList<QStandardItem *> DOCUMENTLIST_CONFLICT::revisionRow(
    const QVariantMap &revision, const QByteArray &id, bool granted)
{
    QList<QStandardItem *> cells;
    for (int column = 0; column < 5; ++column)
        cells.append(new QStandardItem);
    cells.at(0)->setData(id, Qt::UserRole);
    // A failed read has no "_rev" and leaves this role empty, which later keeps the row from being
    // chosen as the winner or listed for deletion.
    cells.at(0)->setData(revision.value(QStringLiteral("_rev")).toString().toUtf8(), RevisionRole);
    if (!granted) {
        // Nothing of a revision the user may not see, not even its name.
        cells.at(0)->setData(QString::fromUtf8(id), Qt::EditRole);
        return cells;
    }
    cells.at(0)->setData(title(revision, id), Qt::EditRole);
    cells.at(2)->setData(revision.value(QStringLiteral("description")), Qt::EditRole);
    cells.at(3)->setData(revision.value(QStringLiteral("zone")).toList(), Qt::EditRole);
    cells.at(4)->setData(revision.value(QStringLiteral("color")).toString(), Qt::EditRole);
    return cells;
}

// Empties the model and builds it again: one top row per document, below it the current revision
// and the others, each read with its own request. Stopping ends the loop early, but the rows read
// so far are still expanded and sigReloaded is still sent.
void DOCUMENTLIST_CONFLICT::reloadModel()
{
    connectSelection();
    DOCUMENTLIST_MODEL *m = listModel();
    if (!m)
        return;
    QPointer<DOCUMENTLIST_CONFLICT> self(this);
    m->removeRows(0, m->rowCount());

    REQUEST request;
    // Taken over and cleared before the read, so only this one reload waits for the deleted
    // revisions to leave the view.
    const WrittenRevisions resolved = m_resolved;
    m_resolved.clear();
    const QVariantList rows = VISIBLE_READ::get(request, conflictsView, QueryItems(), resolved)
                                  .value(QStringLiteral("rows"))
                                  .toList();
    for (const QVariant &item : rows) {
        // The test of self has to come first, because isStopped() is a member call and must not
        // run on a destroyed list.
        if (!self || isStopped())
            break;
        const QVariantMap row = item.toMap();
        const QByteArray id = row.value(QStringLiteral("id")).toString().toUtf8();
        // The key lists the other live revisions; the current one is read separately below with a
        // plain GET.
        const QVariantList revisions = row.value(QStringLiteral("key")).toList();

        QList<QStandardItem *> documentCells;
        for (int column = 0; column < 5; ++column)
            documentCells.append(new QStandardItem);
        QStandardItem *document = documentCells.at(0);
        document->setData(id, Qt::UserRole);
        document->setData(QString(), Qt::EditRole);
        m->insertRow(0, documentCells);

        // Without a "rev" parameter CouchDB returns the revision it currently treats as the
        // winner.
        const QVariantMap current = request.get(id);
        if (!self)
            return;
        // One revision outside the user's zones is enough to lock the whole document: with two
        // granted revisions and one that is not, none of the three can be made the winner.
        bool locked = false;
        const bool currentGranted = zoneGranted(current.value(QStringLiteral("zone")).toList());
        locked |= !currentGranted;
        QList<QStandardItem *> winner = revisionRow(current, id, currentGranted);
        winner.at(1)->setData(QIcon(QStringLiteral(":/winner.svg")), Qt::DecorationRole);
        document->setColumnCount(5);
        document->insertRow(0, winner);
        document->setData(
            DOCUMENT_PLUGINS::icon(current.value(QStringLiteral("doctype")).toString().toUtf8(), current),
            Qt::DecorationRole);

        for (const QVariant &rev : revisions) {
            const QVariantMap revision
                = request.get(id, { qMakePair(QStringLiteral("rev"), rev.toString()) });
            if (!self)
                return;
            const bool granted = zoneGranted(revision.value(QStringLiteral("zone")).toList());
            locked |= !granted;
            // Each row goes in at the top, so revisions a and b end up as b, a, winner.
            document->insertRow(0, revisionRow(revision, id, granted));
        }
        // Set on the document's row, not on the revisions; the selection handler and
        // slotSetWinner() read it through the parent index.
        document->setData(locked, LockedRole);
    }
    if (!self)
        return;
    treeView()->expandAll();
    // The old selection went with the old rows, so the state of the actions is worked out again.
    slotSelectionChanged();
    emit sigReloaded();
}

// Editing needs some selection, while a winner needs exactly one row that is a revision: it has a
// parent, a known revision, and a document that is not locked. A document's top row fails the
// parent test and can only be edited.
void DOCUMENTLIST_CONFLICT::slotSelectionChanged()
{
    const QModelIndexList selected = selectedRows();
    actionEdit->setEnabled(!selected.isEmpty());
    bool winner = false;
    if (selected.size() == 1) {
        const QModelIndex row = selected.first();
        winner = row.isValid() && row.parent().isValid() && !row.data(RevisionRole).toByteArray().isEmpty()
            && !row.parent().data(LockedRole).toBool();
    }
    m_winnerAction->setEnabled(winner);
    m_winnerButton->setEnabled(winner);
}

void DOCUMENTLIST_CONFLICT::slotEdit(QModelIndex idx)
{
    // The roles are stored in column 0 only, so a click in another column is first moved there. On
    // a document's top row the revision is empty.
    const QModelIndex cell = idx.sibling(idx.row(), 0);
    DOCUMENTLIST::slotEdit(cell.data(Qt::UserRole).toByteArray(), cell.data(RevisionRole).toByteArray());
}

// Repeats the checks of slotSelectionChanged(), then loads the chosen revision, saves it and
// deletes the rest. The order matters: until the save is confirmed nothing is deleted, so a
// failure leaves all revisions in place.
void DOCUMENTLIST_CONFLICT::slotSetWinner()
{
    const QModelIndexList selected = selectedRows();
    if (selected.size() != 1)
        return;
    const QModelIndex chosen = selected.first();
    const QModelIndex parent = chosen.parent();
    if (!parent.isValid() || parent.data(LockedRole).toBool())
        return;
    const QByteArray id = chosen.data(Qt::UserRole).toByteArray();
    const QByteArray rev = chosen.data(RevisionRole).toByteArray();
    if (id.isEmpty() || rev.isEmpty())
        return;
    // Collected before the first server call, while the rows are known to match the choice. With
    // rows 3-c, 2-b and 4-a and 2-b chosen, this holds 3-c and 4-a; the former winner is a sibling
    // like the others.
    QList<QByteArray> others;
    const QAbstractItemModel *rows = chosen.model();
    for (int r = 0; r < rows->rowCount(parent); ++r) {
        const QByteArray other = rows->index(r, 0, parent).data(RevisionRole).toByteArray();
        if (!other.isEmpty() && other != rev)
            others.append(other);
    }

    QPointer<DOCUMENTLIST_CONFLICT> self(this);
    const QVariantMap doc = IOORVI::load(id, rev);
    if (!self)
        return;
    // Only the revision that was chosen may become the winner: anything
    // else read here would be saved over the others.
    if (doc.value(QStringLiteral("_rev")).toString().toUtf8() != rev) {
        MESSAGE::show(MESSAGE::plain(tr("Set as a winner"),
            tr("The revision %1 of %2 could not be read. Nothing was changed.")
                .arg(QString::fromUtf8(rev), QString::fromUtf8(id))));
        return;
    }
    // Saving adds a new revision on top of the chosen one, so the chosen branch lives on under a
    // new revision number while the others remain to be deleted.
    const QVariantMap saved = IOORVI::save(doc);
    if (!self)
        return;
    if (saved.value(QStringLiteral("rev")).toString().isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Set as a winner"),
            tr("The revision %1 of %2 could not be saved. Nothing was deleted.")
                .arg(QString::fromUtf8(rev), QString::fromUtf8(id))));
        return;
    }
    for (const QByteArray &other : qAsConst(others)) {
        REQUEST request;
        request.silent = true;
        // Only confirmed deletions are noted. A revision whose deletion failed stays in the view,
        // so waiting for it to vanish would be in vain; the reload lists it as a conflict again.
        if (request.remove(id, other).value(QStringLiteral("ok")).toBool())
            m_resolved.append({ id, other, true });
    }
    if (self)
        reloadModel();
}
