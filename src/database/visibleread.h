#ifndef ORVI_DATABASE_VISIBLEREAD_H
#define ORVI_DATABASE_VISIBLEREAD_H

#include "database/request.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <functional>

// A write of this program that a view read right after it must show: the
// document at rev or a later revision (any revision when rev is empty), or,
// with gone, its removal: no row of the id at rev, nor rev among the
// conflicts of its rows (no row of the id at all when rev is empty).
struct WrittenRevision
{
    QByteArray id;
    QByteArray rev;
    bool gone = false;
};
typedef QList<WrittenRevision> WrittenRevisions;

// A read of a view (or of "_all_docs") that shows the writes this program
// has just made. A CouchDB cluster answers such a read from the first copy
// of each shard to answer, which may lack a write that the server has
// already confirmed; a read by id never does.
//
// get() reads again, a little later each time, until the answer shows every
// write or waitMs have passed, and gives the last answer; an answer without
// rows is given at once. Where a revision is to be seen the rows bring their
// documents (include_docs), which they lose again unless the query asked
// for them. Only writes whose documents the read gives rows for can show:
// the caller names no other.
class VISIBLE_READ
{
public:
    static QVariantMap get(REQUEST &request, const QByteArray &view, const QueryItems &query,
        const WrittenRevisions &written, int waitMs = 3000);
    // The same read in pages of pageRows rows (each a request of its own,
    // with its own timeout), given as one answer; the request must be
    // synchronous. When a page fails, the answer holds the rows of the pages
    // before it and the failed page's "error" ("incomplete" when it had
    // none); the request has told the failure as for any read.
    static QVariantMap getPages(REQUEST &request, const QByteArray &view, const QueryItems &query,
        const WrittenRevisions &written, int pageRows, int waitMs = 3000);
    // Whether every write shows in a view answer.
    static bool shows(const QVariantMap &answer, const WrittenRevisions &written);

private:
    static QVariantMap pages(REQUEST &request, const QByteArray &view, const QueryItems &query, int pageRows);
    // Reads with fetch until the answer shows every write (see get()).
    static QVariantMap read(REQUEST &request, const QueryItems &query, const WrittenRevisions &written,
        int waitMs, const std::function<QVariantMap(const QueryItems &)> &fetch);
};

#endif
