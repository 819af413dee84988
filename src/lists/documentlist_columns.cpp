// Custom columns: column documents of doctype "column" whose list script
// computes one more column of the lists of their doctypes.
#include "lists/documentlist.h"

#include "database/request.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_scripts.h"

#include <QStandardItem>

// Appends one model column per matching definition, after the columns that exist already, so the
// list's own columns must be set up first. columnScripts maps a model column to its script;
// columnDocuments maps a definition's id to that column.
void DOCUMENTLIST::initCustomColumns()
{
    columnScripts.clear();
    columnDocuments.clear();
    int next = model->columnCount();

    // The list may be gone when a request returns; the pointer is then null and no member may be
    // touched.
    QPointer<DOCUMENTLIST> self(this);
    REQUEST request;
    const QVariantList rows = request.get(QByteArrayLiteral("_design/lists/_view/columns"))
                                  .value(QStringLiteral("rows"))
                                  .toList();
    if (!self)
        return;
    const QString ownType = doctype();
    for (const QVariant &entry : rows) {
        const QVariantMap row = entry.toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        // Tested on the view row, before a request is spent on the document. Here "documentlist"
        // is read as a flag; in the document it is the script text.
        if (!value.value(QStringLiteral("active")).toBool()
            || !value.value(QStringLiteral("documentlist")).toBool())
            continue;
        const QByteArray id = row.value(QStringLiteral("key")).toList().value(0).toByteArray();
        REQUEST read;
        const QVariantMap doc = read.get(id);
        if (!self)
            return;
        // A definition without doctypes matches no list.
        bool ours = false;
        for (const QVariant &type : doc.value(QStringLiteral("doctypes")).toList())
            ours = ours || type.toString() == ownType;
        if (!ours)
            continue;
        // Only accepted definitions advance next: with 5 columns and three definitions of which
        // the second is skipped, the others get columns 5 and 6.
        columnScripts.insert(next, doc.value(QStringLiteral("documentlist")).toString());
        columnDocuments.insert(doc.value(QStringLiteral("_id")).toByteArray(), next);
        model->insertColumns(next, 1);
        model->setHeaderData(next, Qt::Horizontal, doc.value(QStringLiteral("name")), Qt::EditRole);
        ++next;
    }
}

// Refreshes the scripts of the columns already added. A definition that is no longer active gets
// an empty script, so its column keeps its place and number.
void DOCUMENTLIST::reloadCustomColumns()
{
    QPointer<DOCUMENTLIST> self(this);
    // Iterates over a copy, which stays valid if the list goes away during a request.
    const QMap<QByteArray, int> documents = columnDocuments;
    for (auto it = documents.constBegin(); it != documents.constEnd(); ++it) {
        REQUEST request;
        const QVariantMap doc = request.get(it.key());
        if (!self)
            return;
        columnScripts.insert(it.value(),
            doc.value(QStringLiteral("active")).toBool()
                ? doc.value(QStringLiteral("documentlist")).toString()
                : QString());
    }
}

QList<int> DOCUMENTLIST::customColumns() const
{
    return columnScripts.keys();
}

DOCUMENTLIST_SCRIPTS *DOCUMENTLIST::scripts()
{
    // Created at first use; the timeout setting is read at that moment.
    if (!m_scripts)
        m_scripts = std::make_unique<DOCUMENTLIST_SCRIPTS>(DOCUMENTLIST_SCRIPTS::timeoutSetting());
    return m_scripts.get();
}

void DOCUMENTLIST::queueCustomColumns(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    if (columnScripts.isEmpty())
        return;
    scripts()->queueRow(row, columnScripts, cells);
}

void DOCUMENTLIST::finishCustomColumns()
{
    // Tests the member rather than calling scripts(), which would create an evaluator just to
    // finish it.
    if (m_scripts)
        m_scripts->finish();
}

void DOCUMENTLIST::evaluateCustomColumns(const QVariantMap &row, int modelRow)
{
    if (columnScripts.isEmpty() || !model || modelRow < 0 || modelRow >= model->rowCount())
        return;
    QList<QStandardItem *> cells;
    for (int column = 0; column < model->columnCount(); ++column) {
        QStandardItem *item = model->item(modelRow, column);
        // A custom column needs an item to receive its result. Other columns may stay null in the
        // list, which keeps each position equal to its column number.
        if (!item && columnScripts.contains(column)) {
            item = new QStandardItem;
            model->setItem(modelRow, column, item);
        }
        cells.append(item);
    }
    scripts()->evaluateRow(row, columnScripts, cells);
}
