/*
 * Fills list rows of one doctype and writes the names of linked documents into their cells.
 * fillTyped() stores the link columns and the limit, then runs the base's fillFromView(); the
 * addLinkedValue() override finds the column for a link's kind, counts the link for the current
 * row and appends its entry. Columns, limit and counters pass between the two through members, so
 * they must be set before the fill starts. The static setters give derived lists one way to put
 * stored values into cells.
 */
#include "lists/documentlist_typed.h"

#include "database/textfunctions.h"
#include "lists/documentlist_delegate.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "store/document_plugins.h"
#include "store/fields_document.h"
#include "store/fields_person.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QDateTime>
#include <QStandardItem>
#include <QTimer>

// A chooser is not checked, so its add and edit actions keep the state they already have.
DOCUMENTLIST_TYPED::DOCUMENTLIST_TYPED(QWidget *parent, bool chooser) : DOCUMENTLIST(parent, chooser)
{
    // Once the derived list is whole, so that createForm() is its own.
    if (!chooser)
        QTimer::singleShot(0, this, &DOCUMENTLIST_TYPED::checkEditor);
}

DOCUMENTLIST_TYPED::~DOCUMENTLIST_TYPED() = default;

DOCUMENT_PREVIEW_abstract *DOCUMENTLIST_TYPED::createPreview(QWidget *parent)
{
    return DOCUMENT_PREVIEW_WIDGET::createPreview(doctype(), parent);
}

void DOCUMENTLIST_TYPED::checkEditor()
{
    const bool editable = DOCUMENT_PLUGINS::hasEditor(doctype().toUtf8());
    actionAdd->setEnabled(editable);
    actionEdit->setEnabled(editable);
}

DOCUMENTLIST_DELEGATE *DOCUMENTLIST_TYPED::delegate()
{
    if (!m_delegate) {
        m_delegate = new DOCUMENTLIST_DELEGATE(this);
        treeView()->setItemDelegate(m_delegate);
    }
    return m_delegate;
}

QString DOCUMENTLIST_TYPED::linkEntry(const QVariantMap &value, Entry entry)
{
    if (entry == EntryPerson) {
        // One arg() call: a "%1" inside a name stays as it is.
        return QStringLiteral("\n%1 %2, %3")
            .arg(value.value(PersonFields::firstname).toString(),
                value.value(PersonFields::surname).toString(),
                value.value(PersonFields::displayname).toString());
    }
    return QLatin1Char('\n') + value.value(DocumentFields::name).toString();
}

void DOCUMENTLIST_TYPED::fillTyped(
    const QByteArray &view, int keyCount, const QList<LinkColumn> &links, int limit)
{
    m_links = links;
    m_limit = limit;
    // Cleared before the fill too: a new first item could get the address of an old one and would
    // then inherit its counts.
    m_countedRow = nullptr;
    m_counts.clear();
    QList<LinkKind> kinds;
    kinds.reserve(links.size());
    for (const LinkColumn &link : links)
        kinds.append({ link.kind, link.view });
    fillFromView(view, keyCount, kinds);
    // The items of this fill now belong to the model; none is counted.
    m_countedRow = nullptr;
    m_counts.clear();
}

void DOCUMENTLIST_TYPED::addLinkedValue(const QList<QStandardItem *> &cells, int kind, const QVariant &value)
{
    const LinkColumn *link = nullptr;
    // The first column with the kind wins; a link whose kind has no column is dropped.
    for (const LinkColumn &candidate : qAsConst(m_links)) {
        if (candidate.kind == kind) {
            link = &candidate;
            break;
        }
    }
    if (!link || link->column >= cells.size())
        return;
    // The rows of one fill are alive until it ends, so a row's first item
    // tells the rows apart.
    if (cells.at(0) != m_countedRow) {
        m_countedRow = cells.at(0);
        m_counts.clear();
    }
    // Counted before the tests below. With a limit of 2 and a refused first document, the second
    // is named and the third writes "...", although the cell shows one name.
    const int count = ++m_counts[kind];
    QStandardItem *cell = cells.at(link->column);
    if (count == m_limit + 1) {
        cell->setData(cell->text() + QStringLiteral("\n..."), Qt::EditRole);
        return;
    }
    if (count > m_limit || value.userType() != QMetaType::QVariantMap)
        return;
    const QVariantMap linked = value.toMap();
    // A linked document is named only to those its zones grant.
    if (!zoneGranted(linked.value(DocumentFields::zone).toList()))
        return;
    // Each entry starts with a newline, and trimming drops the one at the top: Acme, then Bolt,
    // gives two lines. text() reads back what was set because QStandardItem keeps EditRole and
    // DisplayRole as one value.
    cell->setData((cell->text() + linkEntry(linked, link->entry)).trimmed(), Qt::EditRole);
}

void DOCUMENTLIST_TYPED::setText(QStandardItem *cell, const QVariantMap &value, const QString &key)
{
    cell->setData(value.value(key).toString(), Qt::EditRole);
}

void DOCUMENTLIST_TYPED::setNumber(QStandardItem *cell, const QVariantMap &value, const QString &key)
{
    cell->setData(decimalText(value.value(key)), Qt::EditRole);
}

void DOCUMENTLIST_TYPED::setDateTime(QStandardItem *cell, const QVariantMap &value, const QString &key)
{
    // Empty or unreadable text gives an invalid date-time, an empty cell.
    cell->setData(QDateTime::fromString(value.value(key).toString(), Qt::ISODate), Qt::EditRole);
}

// A missing key gives false, so the cell holds a real bool and is not left empty.
void DOCUMENTLIST_TYPED::setBool(QStandardItem *cell, const QVariantMap &value, const QString &key)
{
    cell->setData(value.value(key).toBool(), Qt::EditRole);
}

void DOCUMENTLIST_TYPED::setZones(QStandardItem *cell, const QVariantMap &value)
{
    cell->setData(value.value(DocumentFields::zone).toList(), Qt::EditRole);
}
