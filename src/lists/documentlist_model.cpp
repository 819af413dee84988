/*
 * Holds the rows of a list and turns them into drag data and back. mimeData() groups the dragged
 * ids by doctype, one entry for each, and dropMimeData() reads only the entry of the model's own
 * doctype and passes its ids on by signal. Rows change in bulk behind a single announcement, so
 * attached views update once. setDoctype() must run before drops can be matched, because it builds
 * the entry name.
 */
#include "lists/documentlist_model.h"

#include "database/json.h"

#include <QDataStream>
#include <QMimeData>
#include <QMultiMap>
#include <QSignalBlocker>

DOCUMENTLIST_MODEL::DOCUMENTLIST_MODEL(QObject *parent) : QStandardItemModel(parent) { }

DOCUMENTLIST_MODEL::~DOCUMENTLIST_MODEL() = default;

void DOCUMENTLIST_MODEL::setDoctype(const QByteArray &doctype)
{
    m_doctype = doctype;
    // The doctype "person" gives "app-orvi/personid", the same pattern that mimeData() uses for
    // its entries.
    m_mimeType = QStringLiteral("app-orvi/") + QString::fromUtf8(doctype) + QStringLiteral("id");
}

QByteArray DOCUMENTLIST_MODEL::rowRevision(const QModelIndex &index) const
{
    return index.sibling(index.row(), 0).data(ExtraRole).toByteArray();
}

QByteArray DOCUMENTLIST_MODEL::rowDoctype(const QModelIndex &index) const
{
    const QByteArray own = index.sibling(index.row(), 0).data(ExtraRole).toByteArray();
    // A row without a doctype of its own belongs to the list's doctype; in a mixed list the row's
    // own one wins.
    return own.isEmpty() ? m_doctype : own;
}

void DOCUMENTLIST_MODEL::replaceRows(const QList<QList<QStandardItem *>> &rows)
{
    beginResetModel();
    {
        // The inner block ends the blocker before endResetModel(); otherwise the views would not
        // hear that the reset is over.
        const QSignalBlocker blocker(this);
        removeRows(0, rowCount());
        for (const QList<QStandardItem *> &cells : rows)
            appendRow(cells);
    }
    endResetModel();
}

void DOCUMENTLIST_MODEL::appendRows(const QList<QList<QStandardItem *>> &rows)
{
    if (rows.isEmpty())
        return;
    // The rows go in behind the one insertion announced here; the model's
    // own announcements per row are blocked. Nothing lies behind the last
    // row, so no index of the model moves.
    const int first = rowCount();
    // With 10 rows present and 3 given, this announces rows 10 to 12. An empty list has returned
    // above, as its range would end before it starts.
    beginInsertRows(QModelIndex(), first, first + rows.size() - 1);
    {
        const QSignalBlocker blocker(this);
        for (const QList<QStandardItem *> &cells : rows)
            appendRow(cells);
    }
    endInsertRows();
}

QStringList DOCUMENTLIST_MODEL::mimeTypes() const
{
    return QStringList(m_mimeType);
}

Qt::ItemFlags DOCUMENTLIST_MODEL::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QStandardItemModel::flags(index);
    f &= ~Qt::ItemIsEditable;
    return f | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QByteArray DOCUMENTLIST_MODEL::dragItem(
    const QByteArray &id, const QByteArray &parent, const QByteArray &parentDoctype)
{
    // Ids without quotes or backslashes give exactly the bytes of
    // ["id","parent","type"]; any other id is escaped so that it reads back.
    const QVariantList values { QString::fromUtf8(id), QString::fromUtf8(parent),
        QString::fromUtf8(parentDoctype) };
    return Json::serialize(values);
}

QByteArray DOCUMENTLIST_MODEL::dragPayload(const QList<QByteArray> &items)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The stream writes each item with its length in front, so readDragIds() can split the payload
    // without separators.
    for (const QByteArray &item : items)
        out << item;
    return payload;
}

QList<QByteArray> DOCUMENTLIST_MODEL::readDragIds(const QByteArray &payload)
{
    QList<QByteArray> ids;
    QDataStream in(payload);
    while (!in.atEnd()) {
        QByteArray item;
        in >> item;
        // A cut-off payload ends the reading here, and the ids found so far are kept. An item that
        // is whole but not valid JSON is only skipped.
        if (in.status() != QDataStream::Ok)
            break;
        if (item.isEmpty())
            continue;
        bool ok = false;
        const QVariantList values = Json::parse(item, &ok).toList();
        if (!ok || values.isEmpty())
            continue;
        const QByteArray id = values.first().toString().toUtf8();
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QMimeData *DOCUMENTLIST_MODEL::mimeData(const QModelIndexList &indexes) const
{
    // Rows of one doctype go into one entry; within an entry the rows come in
    // the reverse of the order given, as a multi-map hands them back.
    QMultiMap<QString, QByteArray> items;
    for (const QModelIndex &index : indexes) {
        // A selected row brings one index for each of its columns; taking column 0 alone adds the
        // row once.
        if (!index.isValid() || index.column() != 0)
            continue;
        const QByteArray id = index.data(IdRole).toByteArray();
        QByteArray doctype = rowDoctype(index);
        // The doctype becomes part of the entry name, so it ends at the first zero byte.
        const int zero = doctype.indexOf('\0');
        if (zero >= 0)
            doctype.truncate(zero);
        items.insert(QString::fromUtf8(doctype), dragItem(id));
    }
    auto *data = new QMimeData;
    const QStringList doctypes = items.uniqueKeys();
    for (const QString &doctype : doctypes)
        data->setData(QStringLiteral("app-orvi/%1id").arg(doctype), dragPayload(items.values(doctype)));
    return data;
}

bool DOCUMENTLIST_MODEL::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &)
{
    if (action == Qt::IgnoreAction || !data)
        return false;
    const QByteArray payload = data->data(m_mimeType);
    if (payload.isEmpty())
        return false;
    // No row is inserted here: the receiver of the signal decides what a drop means. The list of
    // ids may be empty when no item could be read.
    emit droppedId(readDragIds(payload));
    return true;
}
