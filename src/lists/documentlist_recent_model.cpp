/*
 * Builds the history tree from the server step by step. A reload makes the top rows; fetchMore()
 * later reads a person's documents or a company's persons, and for "All communication" walks the
 * other rows so that their documents gather there. Access is tested on each document before it
 * becomes a row. Column 0 holds the roles that steer this, and m_allIds keeps a document from
 * appearing twice under "All communication". Rows can change while a request waits, so positions
 * needed afterwards are held as persistent indexes and tested again.
 */
#include "lists/documentlist_recent_model.h"

#include "database/request.h"
#include "lists/listaccess.h"
#include "store/fields_company.h"
#include "store/fields_document.h"
#include "store/fields_event.h"
#include "store/fields_note.h"
#include "store/fields_person.h"
#include "widgets/safetextdocument.h"

#include <QDateTime>
#include <QFile>

namespace {
// Keyed by the id of a person; the value of each row is the id of one event or note.
const QByteArray communicationView = QByteArrayLiteral("_design/lists/_view/communication");

// The server expects the key as JSON, so the id abc is sent with its quotes, as "abc". The text is
// cut at the first zero byte, if it has one.
QueryItems keyQuery(const QByteArray &id)
{
    QByteArray key = REQUEST::json(QVariant(QString::fromUtf8(id)));
    const int zero = key.indexOf('\0');
    if (zero >= 0)
        key.truncate(zero);
    QueryItems query;
    query.append(qMakePair(QStringLiteral("key"), QString::fromUtf8(key)));
    return query;
}

// An answer without "rows" gives an empty list, so callers treat it as no entries.
QVariantList viewRows(REQUEST &request, const QByteArray &view, const QueryItems &query)
{
    return request.get(view, query).value(QStringLiteral("rows")).toList();
}

QString personText(const QVariantMap &person)
{
    return person.value(PersonFields::firstname).toString() + QLatin1Char(' ')
        + person.value(PersonFields::surname).toString();
}

bool isContactType(const QByteArray &doctype)
{
    return doctype == "person" || doctype == "company";
}
} // namespace

DOCUMENTLIST_RECENT_model::DOCUMENTLIST_RECENT_model(QObject *parent) : DOCUMENTLIST_LAZY_MODEL(parent)
{
    // The columns must exist first: a header set for a column outside the model is refused.
    setColumnCount(ColumnCount);
    setHeaderData(ColumnContact, Qt::Horizontal, tr("Contact"), Qt::EditRole);
    setHeaderData(ColumnDate, Qt::Horizontal, tr("Date"), Qt::EditRole);
    setHeaderData(ColumnDescription, Qt::Horizontal, tr("Description"), Qt::EditRole);
    setHeaderData(ColumnZones, Qt::Horizontal, tr("Zones"), Qt::EditRole);
    setHeaderData(ColumnColor, Qt::Horizontal, tr("Color"), Qt::EditRole);
}

DOCUMENTLIST_RECENT_model::~DOCUMENTLIST_RECENT_model() = default;

// Without the validity test the invisible root would count as this row before the first load,
// because two invalid indexes compare equal.
bool DOCUMENTLIST_RECENT_model::isAllRow(const QModelIndex &index) const
{
    return m_allRow.isValid() && index == m_allRow;
}

// The id is stored even if the reload below is turned away because the model is busy; the next
// reload then uses it.
void DOCUMENTLIST_RECENT_model::reload(QByteArray id)
{
    m_id = id;
    reload();
}

void DOCUMENTLIST_RECENT_model::reload()
{
    // A reload while a fetch waits for the server would remove the rows the
    // fetch is filling.
    if (m_id.isEmpty() || isBusy())
        return;
    beginBusy();
    removeRows(0, rowCount());
    // Goes together with the rows: an id left over here would keep its document out of the new
    // "All communication" row.
    m_allIds.clear();

    REQUEST request;
    request.silent = true;
    const QVariantMap contact = request.get(m_id);
    const QByteArray doctype = contact.value(DocumentFields::doctype).toString().toUtf8();

    QList<QStandardItem *> all;
    // This row gets a kind but no id and no doctype. The kind keeps it visible in the filter;
    // fetchMore() knows it by its index.
    all.append(new QStandardItem(tr("All communication")));
    all.first()->setData(QStringLiteral("all"), KindRole);
    for (int column = 1; column < ColumnCount; ++column)
        all.append(new QStandardItem);
    insertRow(0, all);
    all.first()->setColumnCount(ColumnCount);
    // Taken after the insertion, and persistent, so it follows the row if others move and turns
    // invalid once the row is removed.
    m_allRow = index(0, 0);

    // Without access, or with another doctype, "All communication" stays the only row.
    const bool granted = ListAccess::grantsDocument(contact);
    if (doctype == "person" && granted) {
        insertRow(1,
            makeRow(
                m_id, doctype, QStringLiteral(":/person.svg"), personText(contact), true, contact, false));
        // A set, so a company linked to the person twice gets one row. The companies come in no
        // particular order.
        QSet<QByteArray> companies;
        for (const QVariant &row : viewRows(request, "_design/lists/_view/person-company", keyQuery(m_id)))
            companies.insert(row.toMap().value(QStringLiteral("value")).toString().toUtf8());
        for (const QByteArray &company : qAsConst(companies))
            fillCompanyRow(company, rowCount());
    } else if (doctype == "company" && granted) {
        fillCompanyRow(m_id, 1);
    }
    endBusy();
}

// Builds the five cells in the order of the Columns enum. What the model needs to know about the
// row is stored on the first cell only. The items have no owner until the caller inserts them.
QList<QStandardItem *> DOCUMENTLIST_RECENT_model::makeRow(const QByteArray &id, const QByteArray &doctype,
    const QString &kind, const QString &text, bool mayHaveChildren, const QVariantMap &document,
    bool withDate) const
{
    auto *first = new QStandardItem(text);
    first->setData(id, IdRole);
    first->setData(false, FetchedRole);
    first->setData(doctype, DoctypeRole);
    first->setData(mayHaveChildren, MayHaveChildrenRole);
    first->setData(kind, KindRole);
    // A kind without a matching resource leaves the row without an icon, but it is still stored
    // for the filter.
    if (QFile::exists(kind))
        first->setData(QIcon(kind), Qt::DecorationRole);

    auto *date = new QStandardItem;
    // Contacts have no date, so their cell stays empty.
    if (withDate) {
        date->setData(QDateTime::fromString(document.value(EventFields::datetime).toString(), Qt::ISODate),
            Qt::EditRole);
    }
    auto *description = new QStandardItem;
    description->setData(document.value(DocumentFields::description).toString(), Qt::EditRole);
    auto *zones = new QStandardItem;
    zones->setData(document.value(DocumentFields::zone).toList(), Qt::EditRole);
    auto *color = new QStandardItem;
    color->setData(document.value(DocumentFields::color).toString(), Qt::EditRole);
    return { first, date, description, zones, color };
}

void DOCUMENTLIST_RECENT_model::fillCompanyRow(const QByteArray &id, int row)
{
    REQUEST request;
    const QVariantMap company = request.get(id);
    if (!ListAccess::grantsDocument(company))
        return;
    // The number of rows may have changed during the request, so the position is held within the
    // list: row 3 with two rows present becomes 2.
    insertRow(qMin(row, rowCount()),
        makeRow(id, "company", QStringLiteral(":/company.svg"), company.value(CompanyFields::name).toString(),
            true, company, false));
}

// Reads the children of one row, once. The top rows are made by reload() alone, so the root is
// turned away.
void DOCUMENTLIST_RECENT_model::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        return;
    // The view may pass any column, but the roles are on column 0.
    const QPersistentModelIndex row = parent.sibling(parent.row(), 0);
    if (row.data(FetchedRole).toBool())
        return;
    beginBusy();
    const QByteArray id = row.data(IdRole).toByteArray();
    const QByteArray doctype = row.data(DoctypeRole).toByteArray();
    // Marked before the first request, so that a second call for the row during the wait returns
    // at once. The mark stays even if access is refused.
    setData(row, true, FetchedRole);

    const bool all = isAllRow(row);
    bool granted = all;
    if (!all) {
        REQUEST request;
        // The document is read again, so access is judged at the time of expanding. "All
        // communication" has no document to test.
        granted = ListAccess::grantsDocument(request.get(id));
    }
    if (granted && row.isValid()) {
        if (doctype == "person")
            fetchPerson(id, row);
        else if (doctype == "company")
            fetchCompany(id, row);
    }
    if (all && row.isValid()) {
        // Gather everything under "All communication": every top row and
        // each of its children is read; rows read before return at once.
        for (int r = 0; r < rowCount(); ++r) {
            const QModelIndex top = index(r, 0);
            if (isAllRow(top))
                continue;
            fetchMore(top);
            // Both counts and indexes are taken afresh, because the call above may just have added
            // the children. For a company with two persons it adds their rows, and this loop then
            // reads the documents of each.
            for (int c = 0; c < rowCount(index(r, 0)); ++c) {
                const QModelIndex child = index(c, 0, index(r, 0));
                if (!isAllRow(child))
                    fetchMore(child);
            }
        }
    }
    endBusy();
}

void DOCUMENTLIST_RECENT_model::fetchPerson(const QByteArray &id, const QModelIndex &parent)
{
    const QPersistentModelIndex under = parent;
    REQUEST request;
    const QVariantList rows = viewRows(request, communicationView, keyQuery(id));
    if (!under.isValid())
        return;
    itemFromIndex(under)->setColumnCount(ColumnCount);

    for (const QVariant &entry : rows) {
        const QByteArray documentId = entry.toMap().value(QStringLiteral("value")).toString().toUtf8();
        const QVariantMap document = request.get(documentId);
        if (!ListAccess::grantsDocument(document) || !under.isValid())
            continue;
        const QByteArray doctype = document.value(DocumentFields::doctype).toString().toUtf8();
        // Events have a fixed icon; other documents name theirs, so "phone" becomes ":/phone.svg",
        // the form the filter compares with.
        const QString kind = doctype == "event"
            ? QStringLiteral(":/event.svg")
            : QStringLiteral(":/") + document.value(NoteFields::icon).toString() + QStringLiteral(".svg");
        const QString text = document.value(DocumentFields::name).toString();
        // Each entry goes on top, so the view's order is reversed: a, b, c ends as c, b, a.
        itemFromIndex(under)->insertRow(0, makeRow(documentId, doctype, kind, text, true, document, true));
        // An event shared by two persons appears under both but once here. The copy needs its own
        // items, since an item can have only one place in a model.
        if (!m_allIds.contains(documentId) && m_allRow.isValid()) {
            m_allIds.insert(documentId);
            itemFromIndex(m_allRow)->insertRow(
                0, makeRow(documentId, doctype, kind, text, true, document, true));
        }
    }
}

void DOCUMENTLIST_RECENT_model::fetchCompany(const QByteArray &id, const QModelIndex &parent)
{
    const QPersistentModelIndex under = parent.sibling(parent.row(), 0);
    itemFromIndex(under)->setColumnCount(ColumnCount);
    REQUEST request;
    const QVariantList rows = viewRows(request, "_design/lists/_view/company-person", keyQuery(id));

    QSet<QByteArray> seen;
    for (const QVariant &entry : rows) {
        const QByteArray personId = entry.toMap().value(QStringLiteral("value")).toString().toUtf8();
        if (seen.contains(personId))
            continue;
        seen.insert(personId);
        const QVariantMap person = request.get(personId);
        if (!ListAccess::grantsDocument(person))
            continue;
        QueryItems query = keyQuery(personId);
        // One entry is enough to tell whether the person has any communication, which becomes the
        // row's mayHaveChildren.
        query.append(qMakePair(QStringLiteral("limit"), QStringLiteral("1")));
        const bool communicates = !viewRows(request, communicationView, query).isEmpty();
        if (!under.isValid())
            return;
        itemFromIndex(under)->insertRow(0,
            makeRow(personId, "person", QStringLiteral(":/person.svg"), personText(person), communicates,
                person, false));
    }
}

// "All communication" has no doctype, so it is let through by its index. After it was read,
// fetchMore() still returns at its FetchedRole test.
bool DOCUMENTLIST_RECENT_model::canFetchMore(const QModelIndex &parent) const
{
    return isAllRow(parent) || DOCUMENTLIST_LAZY_MODEL::canFetchMore(parent);
}

bool DOCUMENTLIST_RECENT_model::readsChildren(const QByteArray &doctype) const
{
    return isContactType(doctype);
}

// The tooltip is the row's description, whichever column the mouse is on.
QVariant DOCUMENTLIST_RECENT_model::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ToolTipRole) {
        // The description as text: a tooltip would read rich text for files it names.
        const QString description
            = QStandardItemModel::data(index.sibling(index.row(), ColumnDescription), Qt::DisplayRole)
                  .toString();
        return SafeTextDocument::plainToolTip(SafeTextDocument::storedText(description));
    }
    return QStandardItemModel::data(index, role);
}

QByteArray DOCUMENTLIST_RECENT_model::rowId(const QModelIndex &index) const
{
    if (!index.isValid())
        return QByteArray();
    return this->index(index.row(), 0, index.parent()).data(IdRole).toByteArray();
}

QByteArray DOCUMENTLIST_RECENT_model::rowKind(const QModelIndex &index) const
{
    if (!index.isValid())
        return QByteArray();
    // The kind is stored as a string and comes back as UTF-8 bytes, which the filter looks up in
    // its set.
    return this->index(index.row(), 0, index.parent()).data(KindRole).toByteArray();
}
