/*
 * Lists the security zones and keeps the process-wide zone cache in step with what is saved,
 * deleted or read here. Writes reported to the two document slots collect in m_written, and when a
 * fill ends, fillEnded() hands them to the cache together. slotDel() tells the cache about its own
 * deletions without waiting for a fill. The rest fits the shared typed fill to three columns
 * without links.
 */
#include "lists/documentlist_zone.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/request.h"
#include "database/zonescache.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_zone.h"
#include "store/ioorvi.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"
#include "widgets/zoneicon.h"

#include <QDialog>
#include <QGridLayout>
#include <QPointer>
#include <QProgressBar>
#include <QStandardItem>

namespace {

void reloadZonesCache(const WrittenRevisions &written)
{
    // There is nothing to refresh while no cache exists.
    if (orvi::zonesCache)
        orvi::zonesCache->reloadAfter(written);
}

} // namespace

DOCUMENTLIST_ZONE::DOCUMENTLIST_ZONE(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
}

DOCUMENTLIST_ZONE::~DOCUMENTLIST_ZONE() = default;

DOCUMENTLIST *DOCUMENTLIST_ZONE::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_ZONE(parent, chooser);
}

DOCUMENT_PREVIEW_abstract *DOCUMENTLIST_ZONE::createPreview(QWidget *)
{
    // Zones have no preview: the rows take the whole width.
    return nullptr;
}

QString DOCUMENTLIST_ZONE::doctype()
{
    return QStringLiteral("zone");
}

void DOCUMENTLIST_ZONE::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("zone");
    model->insertColumns(0, Count);
    const QStringList labels { tr("Name"), tr("Description"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

// With no link columns, addLinkedValue() finds no match and returns early, so the limit of 0 is
// never compared.
void DOCUMENTLIST_ZONE::reloadModel()
{
    // Zone documents carry no zones of their own: the fill's zone test
    // grants every one.
    fillTyped("_design/lists/_view/zones", 1, {}, 0);
}

void DOCUMENTLIST_ZONE::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    // Read once for two uses: the icon beside the name and the Color cell, which has its own
    // column type in the delegate.
    const QString color = value.value(ZoneFields::color).toString();
    setText(cells.at(Name), value, ZoneFields::name);
    cells.at(Name)->setData(zoneIconForColor(color), Qt::DecorationRole);
    setText(cells.at(Description), value, ZoneFields::description);
    cells.at(Color)->setData(color, Qt::EditRole);
}

void DOCUMENTLIST_ZONE::fillEnded()
{
    // What the list shows is what the cache holds from now on.
    const WrittenRevisions written = m_written;
    // Emptied before the cache reload starts, so that a write noted while it runs is kept for the
    // next fill instead of being wiped.
    m_written.clear();
    reloadZonesCache(written);
}

void DOCUMENTLIST_ZONE::slotDocumentSaved(QByteArray id, QByteArray rev)
{
    // The cache reads a changed zone's revision too, so that a new name or
    // colour shows at once; the list waits for it as every list does.
    if (!id.isEmpty() && !rev.isEmpty())
        m_written.append({ id, rev, false });
    // Called last, because the base may start the reload whose fillEnded() takes m_written.
    DOCUMENTLIST_TYPED::slotDocumentSaved(id, rev);
}

void DOCUMENTLIST_ZONE::slotDocumentDeleted(QByteArray id, QByteArray rev)
{
    // A deletion is noted by id alone, with the flag set and the revision left empty.
    if (!id.isEmpty())
        m_written.append({ id, QByteArray(), true });
    DOCUMENTLIST_TYPED::slotDocumentDeleted(id, rev);
}

void DOCUMENTLIST_ZONE::slotDel()
{
    const Selection selection = selectedDocuments();
    if (selection.ids.isEmpty() || !model || hasConnectionOverride())
        return;

    QPointer<DOCUMENTLIST_ZONE> self(this);
    const bool yes = DialogAnswerer::question(this, tr("Question"),
        tr("Please, be sure that the zones being deleted are not used in any document.\n\nDo you really want "
           "to "
           "delete the zone?"));
    // The list may have gone while the question was open, so self is tested along with the answer
    // before any member is used.
    if (!self || !yes)
        return;

    const DeleteResult result = deleteDocuments(selection, false, tr("Deleting security zones"));
    if (!result.alive)
        return;
    const QList<QByteArray> &gone = result.gone;
    const QStringList &refused = result.refused;
    // A batch can succeed in part: of three zones with one refused, the cache hears of two and the
    // message names the third.
    if (!gone.isEmpty()) {
        WrittenRevisions written;
        for (const QByteArray &id : gone)
            written.append({ id, QByteArray(), true });
        reloadZonesCache(written);
    }
    if (!refused.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Delete item"),
            tr("These zones could not be deleted and stay in the list:\n\n%1")
                .arg(refused.join(QLatin1Char('\n')))));
    }
}
