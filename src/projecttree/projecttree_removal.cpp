/*
 * Carries out the two removal actions on the selected rows of the tree. Each first copies what it
 * needs out of the model, then sends its requests one after another while a small window counts
 * them. Document deletions go through Removals, which gathers the merely accepted ones and reports
 * them when it goes out of scope. The link action looks up the links of each document and passes
 * those left without another parent to the same delete dialog.
 */
#include "projecttree/projecttree.h"

#include "database/message.h"
#include "database/request.h"
#include "document/document_dialog_delete.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "store/ioorvi.h"
#include "ui_projecttree.h"
#include "widgets/dialoganswerer.h"

#include <QDialog>
#include <QGridLayout>
#include <QPointer>
#include <QProgressBar>

// Taking rows away: "Delete item" deletes the documents, "Remove item from
// list" deletes the link from the row's parent and keeps the document,
// under "root" when no parent is left. Both end with a reload.

namespace {

// The window is a child of the given parent and can be deleted while requests are running, hence
// the guarded pointer. The bar belongs to the window and dies with it, so window has to be tested
// before bar is touched.
struct Progress
{
    QPointer<QDialog> window;
    QProgressBar *bar = nullptr;

    Progress(QWidget *parent, int maximum)
    {
        window = new QDialog(parent);
        window->setWindowTitle(QCoreApplication::translate("PROJECTTREE", "Deleting documents"));
        window->setMinimumWidth(400);
        auto *layout = new QGridLayout(window);
        bar = new QProgressBar(window);
        bar->setRange(0, maximum);
        bar->setValue(0);
        bar->setFormat(QStringLiteral("%v/%m"));
        layout->addWidget(bar, 0, 0);
        window->show();
    }
    ~Progress()
    {
        if (window)
            window->deleteLater();
    }
    void step()
    {
        // Held at the maximum because slotDelId() steps once per link while the maximum counts
        // rows: two rows with three links each make six steps, and the bar stays at 2/2 from the
        // second on.
        if (window)
            bar->setValue(qMin(bar->value() + 1, bar->maximum()));
    }
};

// A copy of what the work needs from a tree row, which stays usable when the model's indexes no
// longer are. For a top row parentId is the shown root, and empty if there is none.
struct Row
{
    QByteArray id;
    QByteArray doctype;
    QByteArray parentId;
    QString name;
    bool top = false;
};

// CouchDB deletes a document only when given its current revision, so it is read right before the
// deletion. An answer without "_rev" gives an empty revision.
QByteArray revisionOf(REQUEST &request, const QByteArray &id)
{
    return request.get(id).value(QStringLiteral("_rev")).toByteArray();
}

// The deletions of one action: each refusal is told as it comes, the
// deletions the server only accepted once, after the last.
class Removals
{
public:
    Removals() = default;
    // A copy would report the same list a second time from its own destructor.
    Removals(const Removals &) = delete;
    Removals &operator=(const Removals &) = delete;
    ~Removals()
    {
        if (!m_onlyAccepted.isEmpty())
            MESSAGE::show(IOORVI::removalsNotConfirmed(m_onlyAccepted));
    }

    void remove(REQUEST &request, const QByteArray &id, const QString &name, bool recursive)
    {
        const QVariantMap answer
            = IOORVI::remove(id, revisionOf(request, id), recursive, IOORVI::Tell::Caller);
        // An error is shown at once but does not stop the caller's loop, so the remaining
        // documents still get their turn.
        if (answer.contains(QStringLiteral("error")))
            MESSAGE::show(MESSAGE::plain(answer.value(QStringLiteral("title")).toString(),
                answer.value(QStringLiteral("message")).toString()));
        else if (answer.value(QStringLiteral("only_accepted")).toBool())
            m_onlyAccepted.append(
                name.isEmpty() ? QString::fromUtf8(id) : QStringLiteral("\"%1\"").arg(name));
    }

private:
    QStringList m_onlyAccepted;
};

} // namespace

void PROJECTTREE::slotDel()
{
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty())
        return;
    QList<QByteArray> ids;
    QStringList names;
    // The selection holds proxy indexes while itemId() and itemName() read source ones. Both
    // values are taken before the dialog and the requests, during which the tree may change and
    // the indexes go stale.
    for (const QModelIndex &row : rows) {
        ids.append(PROJECTTREE_model::itemId(proxy->mapToSource(row)));
        names.append(PROJECTTREE_model::itemName(proxy->mapToSource(row)));
    }

    DOCUMENT_dialog_delete dialog(this);
    DialogAnswerer::exec(&dialog);
    if (!dialog.isAccepted())
        return;
    const bool recursive = dialog.removeLinked();
    {
        // Destructors run in reverse order at the end of this block: Removals reports the accepted
        // deletions first, then Progress lets its window go, both before the reload.
        Progress progress(this, ids.size());
        REQUEST request;
        Removals removals;
        for (int done = 0; done < ids.size(); ++done) {
            removals.remove(request, ids.at(done), names.at(done), recursive);
            if (progress.window)
                progress.bar->setValue(done + 1);
        }
    }
    reload();
}

// Works in two rounds: the first removes links and gathers the documents that have no other
// parent, the second offers those for deletion in one dialog. Cancelling that dialog does not
// bring back links removed in the first round.
void PROJECTTREE::slotDelId()
{
    const QModelIndexList selection = selectedRows();
    if (selection.isEmpty())
        return;
    // The rows are read before the first request: the reader may change
    // the tree while the links go.
    const QByteArray shownRoot = model->rootId().isEmpty() ? rootId : model->rootId();
    QList<Row> rows;
    for (const QModelIndex &index : selection) {
        const QModelIndex source = proxy->mapToSource(index);
        Row row;
        row.id = PROJECTTREE_model::itemId(source);
        row.doctype = PROJECTTREE_model::itemDoctype(source);
        // A top row has no parent index, so the document the tree is rooted at takes that place.
        row.top = !source.parent().isValid();
        row.parentId = row.top ? shownRoot : PROJECTTREE_model::itemId(source.parent());
        row.name = PROJECTTREE_model::itemName(source);
        rows.append(row);
    }

    QList<Row> orphans;
    {
        Progress progress(this, rows.size());
        for (const Row &row : qAsConst(rows)) {
            // Without a shown root there is no parent whose link could be removed, which leaves
            // only the offer to delete the document.
            if (row.top && shownRoot.isEmpty()) {
                orphans.append(row);
                continue;
            }
            REQUEST request;
            QueryItems query;
            // A view key is a JSON value, so the id has to be sent in quotes: abc goes out as
            // "abc".
            query.append(
                qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(row.id)))));
            const QVariantList links = request.get("_design/lists/_view/links-to-me", query)
                                           .value(QStringLiteral("rows"))
                                           .toList();
            bool orphan = false;
            // Holds only the links whose removal the server confirmed; a refused one still exists
            // and must not be passed on as gone.
            WrittenRevisions removed;
            for (const QVariant &link : links) {
                progress.step();
                const QVariantMap value = link.toMap().value(QStringLiteral("value")).toMap();
                const QByteArray parent = value.value(QStringLiteral("docid")).toByteArray();
                const QByteArray linkId = value.value(QStringLiteral("linkid")).toByteArray();
                // A sole link from "root" is kept and the document becomes an orphan. With links
                // from "root" and from P, and the row standing under P, only the link from P is
                // removed and the document is no orphan.
                if (parent == "root" && links.size() < 2) {
                    orphan = true;
                } else if (parent == row.parentId && !linkId.isEmpty()) {
                    const QVariantMap answer
                        = request.remove(linkId, value.value(QStringLiteral("linkrev")).toByteArray());
                    if (answer.value(QStringLiteral("ok")).toBool())
                        removed.append({ linkId, QByteArray(), true });
                }
            }
            if (orphan)
                orphans.append(row);
            // Runs for orphans as well, and also when no link was removed.
            IOORVI::ensureRootLink(row.id, row.doctype, removed);
        }

        if (!orphans.isEmpty()) {
            DOCUMENT_dialog_delete dialog(this);
            DialogAnswerer::exec(&dialog);
            if (dialog.isAccepted()) {
                const bool recursive = dialog.removeLinked();
                REQUEST request;
                Removals removals;
                for (const Row &row : qAsConst(orphans)) {
                    removals.remove(request, row.id, row.name, recursive);
                    // The bar goes on from where the link round left it.
                    progress.step();
                }
            }
        }
    }
    // Also reached when the dialog was declined, because links may already have been removed by
    // then.
    reload();
}
