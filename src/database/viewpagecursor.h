#ifndef ORVI_DATABASE_VIEWPAGECURSOR_H
#define ORVI_DATABASE_VIEWPAGECURSOR_H

#include "database/request.h"

#include <QVariant>
#include <QVariantList>

// Where a read of a view in pages stands. Pages follow each other by key, as
// a skip count alone would make the server walk every row before the page
// again: the next page starts at the last key read and skips the rows of
// that key that were read already. Those rows are skipped by count, not
// passed by "startkey_docid", which the in-memory server ignores.
class ViewPageCursor
{
public:
    // The query of the next page of pageRows rows.
    QueryItems next(const QueryItems &query, int pageRows) const;
    // Takes in the rows of the page just read.
    void pass(const QVariantList &rows);

private:
    QVariant m_lastKey;
    int m_run = 0;
};

#endif
