#include "projecttree/projecttree_model.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/request.h"
#include "database/usercache.h"
#include "projecttree/projecttree_progressbar.h"
#include "store/document_plugins.h"
#include "store/ioorvi.h"

#include <QDataStream>
#include <QDateTime>
#include <QMimeData>
#include <QMultiMap>
#include <QPersistentModelIndex>

// Drag and drop of the tree: rows leave as the document drag payload
// ("app-orvi/<doctype>id", a data stream of JSON arrays [id, parent id,
// parent doctype]); dropped documents are moved, linked or copied under the
// target, and a row shows under the target once the store placed them there.

namespace {

QString dragFormat(const QByteArray &doctype)
{
    return QStringLiteral("app-orvi/%1id").arg(QString::fromUtf8(doctype));
}

// One doctype's entries of a drop, decoded once: the JSON arrays that
// parse, and how many byte arrays its stream held (the empty and broken
// ones too, which the progress counts all the same).
struct DroppedEntries
{
    QByteArray doctype;
    QVariantList entries;
    int read = 0;
};

// The drop's entries of the tree's doctypes, in their order; a doctype that
// the data does not carry is left out.
QList<DroppedEntries> decodeDrop(const QMimeData *data)
{
    QList<DroppedEntries> dropped;
    for (const QByteArray &doctype : DOCUMENT_PLUGINS::projectTreeDoctypes()) {
        const QByteArray body = data->data(dragFormat(doctype));
        if (body.isEmpty())
            continue;
        DroppedEntries format;
        format.doctype = doctype;
        QDataStream stream(body);
        while (!stream.atEnd()) {
            QByteArray entry;
            stream >> entry;
            if (stream.status() != QDataStream::Ok)
                break;
            ++format.read;
            if (entry.isEmpty())
                continue;
            bool ok = false;
            const QVariant parsed = Json::parse(entry, &ok);
            if (ok)
                format.entries.append(parsed);
        }
        dropped.append(format);
    }
    return dropped;
}

} // namespace

Qt::DropActions PROJECTTREE_model::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::ItemFlags PROJECTTREE_model::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    result &= ~Qt::ItemIsDropEnabled;
    result |= Qt::ItemIsDragEnabled;
    if (DOCUMENT_PLUGINS::holdsChildren(index.data(DoctypeRole).toByteArray()))
        result |= Qt::ItemIsDropEnabled;
    return result;
}

QStringList PROJECTTREE_model::mimeTypes() const
{
    QStringList formats;
    for (const QByteArray &doctype : DOCUMENT_PLUGINS::projectTreeDoctypes())
        formats.append(dragFormat(doctype));
    return formats;
}

QMimeData *PROJECTTREE_model::mimeData(const QModelIndexList &indexes) const
{
    // Under one doctype the entry added last comes first.
    QMultiMap<QString, QByteArray> entries;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || index.column() != 0)
            continue;
        const QModelIndex parent = index.parent();
        const QByteArray parentId = parent.isValid() ? itemId(parent) : m_rootId;
        const QByteArray parentDoctype
            = parent.isValid() ? itemDoctype(parent) : QByteArrayLiteral("project");
        const QVariantList entry { QString::fromUtf8(itemId(index)), QString::fromUtf8(parentId),
            QString::fromUtf8(parentDoctype) };
        entries.insert(QString::fromUtf8(itemDoctype(index)), Json::serialize(entry));
    }
    auto *data = new QMimeData();
    const QStringList keys = entries.uniqueKeys();
    for (const QString &doctype : keys) {
        QByteArray body;
        QDataStream stream(&body, QIODevice::WriteOnly);
        const QList<QByteArray> values = entries.values(doctype);
        for (const QByteArray &entry : values)
            stream << entry;
        data->setData(dragFormat(doctype.toUtf8()), body);
    }
    return data;
}

bool PROJECTTREE_model::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &parent)
{
    if (action == Qt::IgnoreAction || !data)
        return false;
    if (action != Qt::MoveAction && action != Qt::CopyAction && action != Qt::LinkAction)
        return false;
    m_busy = true;
    emit refreshEnabled(false);

    m_progress = new PROJECTTREE_progressbar(nullptr);
    m_progress->show();

    const QList<DroppedEntries> dropped = decodeDrop(data);
    int total = 0;
    for (const DroppedEntries &format : dropped)
        total += format.read;
    m_progress->setMaximum(total);
    m_progress->setValue(0);
    if (action == Qt::MoveAction)
        m_progress->f_action->setText(tr("Moving..."));
    else if (action == Qt::LinkAction)
        m_progress->f_action->setText(tr("Copying..."));
    else
        m_progress->f_action->setText(tr("Creating new document..."));
    m_progress->f_file->setText(tr("Preparing..."));

    const QPersistentModelIndex target(parent);
    bool result = false;
    bool allPlaced = true;
    for (const DroppedEntries &format : dropped) {
        // A target row removed meanwhile takes the drop nowhere.
        if (parent.isValid() && !target.isValid())
            break;
        bool placed = true;
        if (action == Qt::MoveAction)
            placed = dragAndDrop_Move(format.entries, format.doctype, target);
        else if (action == Qt::LinkAction)
            placed = dragAndDrop_Link(format.entries, format.doctype, target);
        else
            placed = dragAndDrop_Copy(format.entries, format.doctype, target);
        allPlaced = allPlaced && placed;
        result = true;
    }

    if (m_progress)
        m_progress->deleteLater();
    m_progress = nullptr;
    m_busy = false;
    emit refreshEnabled(true);
    // What failed is not in the tree as the rows suggest: read it anew.
    if (!allPlaced)
        reload(m_rootId);
    return result;
}

bool PROJECTTREE_model::dragAndDrop_Move(
    const QVariantList &entries, const QByteArray &doctype, const QModelIndex &target)
{
    return dragAndDrop(Operation::Move, entries, doctype, target);
}

bool PROJECTTREE_model::dragAndDrop_Copy(
    const QVariantList &entries, const QByteArray &doctype, const QModelIndex &target)
{
    return dragAndDrop(Operation::Copy, entries, doctype, target);
}

bool PROJECTTREE_model::dragAndDrop_Link(
    const QVariantList &entries, const QByteArray &doctype, const QModelIndex &target)
{
    return dragAndDrop(Operation::Link, entries, doctype, target);
}

bool PROJECTTREE_model::dragAndDrop(Operation operation, const QVariantList &entries,
    const QByteArray &doctype, const QModelIndex &targetIndex)
{
    const QPersistentModelIndex target(targetIndex);
    const bool onRow = targetIndex.isValid();
    const QByteArray targetId = onRow ? itemId(targetIndex) : m_rootId;
    const QByteArray targetDoctype = onRow ? itemDoctype(targetIndex) : QByteArrayLiteral("project");
    bool allPlaced = true;
    for (const QVariant &value : entries) {
        if (!m_progress || m_progress->canceled)
            break;
        const QVariantList entry = value.toList();
        if (entry.isEmpty())
            continue;
        const QByteArray id = entry.at(0).toByteArray();
        const QByteArray oldParentId = entry.size() >= 2 ? entry.at(1).toByteArray() : QByteArray();
        const QByteArray oldParentDoctype = entry.size() >= 3 ? entry.at(2).toByteArray() : QByteArray();
        m_progress->increment();
        m_progress->f_file->setText(QString::fromUtf8(id));

        // Only a document that exists, is of the format's doctype and may be
        // seen is placed.
        QVariantMap doc;
        if (!id.isEmpty()) {
            REQUEST request;
            doc = request.get(id);
        }
        const bool usable = doc.value(QStringLiteral("doctype")).toByteArray() == doctype
            && (!orvi::userCache
                || orvi::userCache->hasZoneAccess(doc.value(QStringLiteral("zone")).toList()));
        if (!usable) {
            allPlaced = false;
            continue;
        }

        IOORVI::Placed placed;
        if (operation == Operation::Move)
            placed = IOORVI::move(id, doctype, oldParentId, oldParentDoctype, targetId, targetDoctype);
        else if (operation == Operation::Link)
            placed = IOORVI::link(id, doctype, oldParentId, oldParentDoctype, targetId, targetDoctype);
        else
            placed = IOORVI::copy(id, doctype, oldParentId, oldParentDoctype, targetId, targetDoctype);
        if (!placed.ok) {
            allPlaced = false;
            continue;
        }
        // Placed higher up (a person dropped on a task goes to its project):
        // no row under the target.
        if (placed.parentId == targetId && (!onRow || target.isValid()))
            addDroppedRow(placed.id, target);
    }
    return allPlaced;
}

void PROJECTTREE_model::addDroppedRow(const QByteArray &id, const QModelIndex &targetIndex)
{
    const QPersistentModelIndex target(
        targetIndex.isValid() ? targetIndex.sibling(targetIndex.row(), 0) : QModelIndex());
    const bool onRow = targetIndex.isValid();
    QVariantMap doc;
    {
        REQUEST request;
        doc = request.get(id);
    }
    if (onRow && !target.isValid())
        return;
    if (!lockJob(jobId()))
        return;
    // A row whose children were never read reads them, the dropped one
    // among them, when it is expanded; it has one now, also when the reader
    // found none before.
    if (onRow && !target.data(FetchedRole).toBool()) {
        setData(target, true, HasChildRole);
        unlockJob();
        return;
    }
    QStandardItem *parentItem = onRow ? itemFromIndex(target) : invisibleRootItem();
    for (int i = 0; i < parentItem->rowCount(); ++i) {
        if (parentItem->child(i, 0) && parentItem->child(i, 0)->data(IdRole).toByteArray() == id) {
            unlockJob();
            return;
        }
    }
    if (onRow && parentItem->columnCount() < columnCount())
        parentItem->setColumnCount(columnCount());
    const int columns = onRow ? parentItem->columnCount() : columnCount();
    const QByteArray doctype = doc.value(QStringLiteral("doctype")).toByteArray();
    QList<QStandardItem *> items;
    for (int c = 0; c < columns; ++c)
        items.append(new QStandardItem());
    QStandardItem *first = items.at(0);
    first->setData(QString::fromUtf8(id), IdRole);
    first->setData(false, FetchedRole);
    first->setData(true, HasChildRole);
    first->setData(doctype, DoctypeRole);
    first->setData(icon(doctype, QVariantMap()), Qt::DecorationRole);
    first->setData(DOCUMENT_PLUGINS::name(doctype, doc), Qt::EditRole);
    items.at(2)->setData(doc.value(QStringLiteral("idnumber")).toString(), Qt::EditRole);
    items.at(3)->setData(doc.value(QStringLiteral("mtime")).toDateTime(), Qt::EditRole);
    items.at(9)->setData(doc.value(QStringLiteral("zone")).toList(), Qt::EditRole);
    items.at(10)->setData(doc.value(QStringLiteral("color")).toString(), Qt::EditRole);
    parentItem->appendRow(items);
    unlockJob();
}
