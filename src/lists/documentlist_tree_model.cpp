/*
 * Builds a tree of CouchDB documents from link rows, one level at a time. reload() and fetchMore()
 * both collect ids with linkedIds() and pass them to addRows(), which looks them up, filters them
 * by doctype and zones and inserts the rows that makeRow() builds; addChild() puts in a single
 * document. Id, doctype and the fetched mark are roles of the item in column 0. Requests run
 * between these steps, so parents are held as persistent indexes and tested again afterwards. To
 * addRows() and parentItem() an invalid index means the top level.
 */
#include "lists/documentlist_tree_model.h"

#include "database/request.h"
#include "lists/listaccess.h"
#include "store/document_plugins.h"
#include "store/fields_document.h"
#include "store/fields_person.h"
#include "store/fields_project.h"

namespace {
const int linkPage = 500;
// Ids sent in one keys query, which bounds the length of the request: 250 ids go out as 100, 100
// and 50.
const int namesGroup = 100;

QString jsonKey(const QByteArray &id)
{
    return QString::fromUtf8(REQUEST::json(QVariant(QString::fromUtf8(id))));
}
} // namespace

DOCUMENTLIST_TREE_model::DOCUMENTLIST_TREE_model(QObject *parent) : DOCUMENTLIST_LAZY_MODEL(parent)
{
    // The columns must exist first: QStandardItemModel refuses header data for a section beyond
    // its column count.
    setColumnCount(ColumnCount);
    setHeaderData(ColumnName, Qt::Horizontal, tr("Name"), Qt::EditRole);
    setHeaderData(ColumnIdNumber, Qt::Horizontal, tr("ID#"), Qt::EditRole);
    setHeaderData(ColumnZones, Qt::Horizontal, tr("Zones"), Qt::EditRole);
    setHeaderData(ColumnColor, Qt::Horizontal, tr("Color"), Qt::EditRole);
}

DOCUMENTLIST_TREE_model::~DOCUMENTLIST_TREE_model() = default;

bool DOCUMENTLIST_TREE_model::readsChildren(const QByteArray &doctype) const
{
    return DOCUMENT_PLUGINS::holdsChildren(doctype);
}

void DOCUMENTLIST_TREE_model::reload()
{
    // Also while a fetch waits for the server: removing the rows would pull
    // its parent away from under it.
    if (isBusy())
        return;
    beginBusy();
    removeRows(0, rowCount());

    REQUEST request;
    request.silent = true;
    addRows(linkedIds(request, QByteArrayLiteral("root"), true), QPersistentModelIndex());
    endBusy();
}

QSet<QByteArray> DOCUMENTLIST_TREE_model::linkedIds(REQUEST &request, const QByteArray &id, bool projectsOnly)
{
    QSet<QByteArray> ids;
    const QString key = jsonKey(id);
    for (int skip = 0;; skip += linkPage) {
        QueryItems query;
        query.append(qMakePair(QStringLiteral("key"), key));
        query.append(qMakePair(QStringLiteral("limit"), QString::number(linkPage)));
        query.append(qMakePair(QStringLiteral("skip"), QString::number(skip)));
        const QVariantList rows = request.get(QByteArrayLiteral("_design/lists/_view/links-from-me"), query)
                                      .value(QStringLiteral("rows"))
                                      .toList();
        for (const QVariant &row : rows) {
            const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
            if (projectsOnly && value.value(QStringLiteral("doctype")).toString() != QLatin1String("project"))
                continue;
            ids.insert(value.value(QStringLiteral("docid")).toString().toUtf8());
        }
        // Counts the rows received, not the ids kept, since filtered and duplicate rows fill a
        // page too. 1200 links take skips 0, 500 and 1000; exactly 500 need a second, empty page.
        // An answer without rows also ends the loop.
        if (rows.size() < linkPage)
            break;
    }
    return ids;
}

// An index that has gone invalid also yields the root item, so callers must rule out a vanished
// parent before they insert.
QStandardItem *DOCUMENTLIST_TREE_model::parentItem(const QPersistentModelIndex &parent) const
{
    return parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
}

QList<QStandardItem *> DOCUMENTLIST_TREE_model::makeRow(
    const QByteArray &id, const QByteArray &doctype, const QString &name, const QVariantMap &values) const
{
    auto *first = new QStandardItem(name);
    first->setData(id, IdRole);
    first->setData(false, FetchedRole);
    first->setData(doctype, DoctypeRole);
    first->setData(true, MayHaveChildrenRole);
    first->setData(DOCUMENT_PLUGINS::icon(doctype, QVariantMap()), Qt::DecorationRole);

    auto *idNumber = new QStandardItem;
    idNumber->setData(values.value(ProjectFields::idnumber).toString(), Qt::EditRole);
    auto *zones = new QStandardItem;
    zones->setData(values.value(DocumentFields::zone).toList(), Qt::EditRole);
    auto *color = new QStandardItem;
    color->setData(values.value(DocumentFields::color).toString(), Qt::EditRole);
    return { first, idNumber, zones, color };
}

void DOCUMENTLIST_TREE_model::addRows(const QSet<QByteArray> &ids, const QPersistentModelIndex &parent)
{
    // Noted before the first request, because later an invalid parent could mean either the top
    // level or a row that vanished.
    const bool underRoot = !parent.isValid();
    const QList<QByteArray> list = ids.values();
    if (!underRoot)
        setData(parent, true, FetchedRole);

    for (int offset = 0; offset < list.size(); offset += namesGroup) {
        QStringList keys;
        for (const QByteArray &id : list.mid(offset, namesGroup))
            keys.append(QString::fromUtf8(id));
        QueryItems query;
        query.append(qMakePair(QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(keys))));
        REQUEST request;
        const QVariantList rows = request.get(QByteArrayLiteral("_design/lists/_view/projecttree"), query)
                                      .value(QStringLiteral("rows"))
                                      .toList();
        // The parent may only vanish with a reload, which waits for us; still,
        // never insert under an index that went away.
        if (!underRoot && !parent.isValid())
            return;
        for (const QVariant &entry : rows) {
            const QVariantMap row = entry.toMap();
            const QVariantMap value = row.value(QStringLiteral("value")).toMap();
            const QByteArray doctype = value.value(DocumentFields::doctype).toString().toUtf8();
            // Both filters apply together. Projects-only is on by default and must be off before
            // companies and persons can pass; with both on, no row does.
            if (m_projectsOnly && doctype != "project")
                continue;
            if (m_companiesPersonsOnly && doctype != "company" && doctype != "person")
                continue;
            if (!ListAccess::grants(value.value(DocumentFields::zone).toList()))
                continue;
            const QByteArray id = row.value(QStringLiteral("key")).toString().toUtf8();
            // Each row goes in at the top, which reverses the reply's order; the ids came out of a
            // QSet and had no order to keep.
            parentItem(parent)->insertRow(
                0, makeRow(id, doctype, value.value(DocumentFields::name).toString(), value));
        }
    }
}

void DOCUMENTLIST_TREE_model::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        return;
    const QPersistentModelIndex row = parent.sibling(parent.row(), 0);
    if (row.data(FetchedRole).toBool())
        return;
    beginBusy();
    // Set before the requests, so a repeated call for this row returns at the test above while
    // they are pending. It stays set if access is refused.
    setData(row, true, FetchedRole);
    const QByteArray id = row.data(IdRole).toByteArray();

    REQUEST request;
    const QVariantMap document = request.get(id);
    if (row.isValid() && ListAccess::grantsDocument(document)) {
        itemFromIndex(row)->setColumnCount(ColumnCount);
        const QSet<QByteArray> ids = linkedIds(request, id, false);
        // The row may have gone during the links request, and addRows() would take its invalid
        // index for the top level and put the children there.
        if (row.isValid())
            addRows(ids, row);
    }
    endBusy();
}

QString DOCUMENTLIST_TREE_model::rowText(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    return index.sibling(index.row(), 0).data(Qt::DisplayRole).toString();
}

QIcon DOCUMENTLIST_TREE_model::rowIcon(const QModelIndex &index) const
{
    if (!index.isValid())
        return QIcon();
    return DOCUMENT_PLUGINS::icon(rowDoctype(index), QVariantMap());
}

void DOCUMENTLIST_TREE_model::addChild(const QModelIndex &parent, const QByteArray &id)
{
    // A later fetch inserts what it finds without looking for rows already present, so adding here
    // first could show the document twice.
    if (canFetchMore(parent))
        return;
    const QPersistentModelIndex under = parent.isValid() ? parent.sibling(parent.row(), 0) : QModelIndex();
    QStandardItem *item = parentItem(under);
    for (int r = 0; r < item->rowCount(); ++r) {
        if (item->child(r, 0) && item->child(r, 0)->data(IdRole).toByteArray() == id)
            return;
    }
    REQUEST request;
    const QVariantMap document = request.get(id);
    // The plain index still reads as valid after its row is gone, while the persistent one turns
    // invalid; the pair tells a vanished row from the top level.
    if (!ListAccess::grantsDocument(document) || (parent.isValid() && !under.isValid()))
        return;
    const QString name = document.value(DocumentFields::name).toString()
        + document.value(PersonFields::firstname).toString() + QLatin1Char(' ')
        + document.value(PersonFields::surname).toString();
    // The parent item is looked up again, as the one scanned above may have been deleted during
    // the request.
    parentItem(under)->appendRow(
        makeRow(id, document.value(DocumentFields::doctype).toString().toUtf8(), name, document));
}
