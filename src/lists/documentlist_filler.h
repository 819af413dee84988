#ifndef ORVI_LISTS_DOCUMENTLIST_FILLER_H
#define ORVI_LISTS_DOCUMENTLIST_FILLER_H

#include "lists/documentlist.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Reads a list's rows from the views of "_design/lists" and builds them:
// the shared fill step behind DOCUMENTLIST::fillFromView() and the reads
// behind DOCUMENTLIST::viewRows() and DOCUMENTLIST::linkedValues(). The list
// owns it; it keeps nothing from one call to the next, and every request
// goes through the list's DOCUMENTLIST::applyConnection().
//
// The reads wait in nested event loops, where the list (and with it the
// filler) may go: after every wait only locals are touched until the list
// is known to be alive.
class DOCUMENTLIST_FILLER
{
public:
    explicit DOCUMENTLIST_FILLER(DOCUMENTLIST &list);

    // The rows of one request when a view is read whole (outside filter
    // mode).
    static int pageRows;

    // The rows of a view; in filter mode only those of the filter's ids
    // (keyCount kinds of rows each, five ids a request).
    QVariantList viewRows(const QByteArray &view, int keyCount) const;
    // The lookup view's value for every id that link rows of kind point to
    // (each id once, a hundred a request).
    QMap<QString, QVariant> linkedValues(const QByteArray &view, const QVariantList &rows, int kind) const;
    // Reads the view and its link kinds, builds the list's rows with its
    // fill hooks and ends the fill with sigReloaded() (see
    // DOCUMENTLIST::fillFromView()).
    void fill(const QByteArray &view, int keyCount, const QList<DOCUMENTLIST::LinkKind> &links) const;

private:
    class RowBuilder;

    // The fill of a whole view (outside filter mode), page by page.
    void fillInPages(const QByteArray &view, int keyCount, const QList<DOCUMENTLIST::LinkKind> &links) const;
    // The rows of the documents that this program wrote, by id, read by
    // their keys until they show the write.
    QHash<QByteArray, QVariantList> fresherRows(
        const QByteArray &view, int keyCount, const WrittenRevisions &written) const;

    DOCUMENTLIST &m_list;
};

#endif
