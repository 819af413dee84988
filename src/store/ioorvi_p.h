#ifndef ORVI_STORE_IOORVI_P_H
#define ORVI_STORE_IOORVI_P_H

// Helpers shared by the parts of IOORVI; not for use outside src/store.

#include "database/request.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QVariantList>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace IoorviPrivate {

extern const QByteArray rootId;        // "root"
extern const QByteArray linksToMe;     // "_design/lists/_view/links-to-me"
extern const QByteArray linksFromMe;   // "_design/lists/_view/links-from-me"

QByteArray viewPath(const QByteArray &name);

// "key" = the JSON text of id, and "limit" = 1 when limitOne.
QueryItems keyQuery(const QByteArray &id, bool limitOne = false);

// The rows of a view answer; false when the answer carries no "rows" (a
// failed query), which is not the same as a key without rows.
bool rowsOf(const QVariantMap &answer, QVariantList *rows);

// A row value as a relation list holds it: a string gives its text, a map or
// a list nothing.
QByteArray valueBytes(const QVariant &value);

// Whether a write or deletion was accepted.
bool accepted(const QVariantMap &answer);

// New document ids for one operation. The first take() fetches as many ids
// as were announced with expect() in one "_uuids" request; an operation that
// writes several documents thus asks the server once.
class UuidPool
{
public:
    // The server hands out at most 1000 ids per request.
    void expect(int count) { m_count = qBound(1, count, 1000); }
    QByteArray take(REQUEST &request);
    // Up to count (at most 1000) new ids in one request; fewer, or none,
    // when the server gives fewer.
    static QList<QByteArray> fetch(REQUEST &request, int count);

private:
    QList<QByteArray> m_ids;
    int m_count = 1;
};

// Writes a link document id1 -> id2 under a new id. Nothing is sent when an
// end is empty or the server gives no id, since a link with an empty end
// would hang from or point at nothing. Returns whether the server took it.
bool writeLink(REQUEST &request, UuidPool &ids, const QByteArray &id1, const QByteArray &doctype1,
               const QByteArray &id2, const QByteArray &doctype2, const QueryItems &query = QueryItems());

// The parts of a save, sharing the save's ids.
void saveParentLink(QVariantMap &doc, UuidPool &ids);
void ensureRootLink(const QByteArray &id, const QByteArray &doctype, UuidPool &ids);
void syncLinks(const QByteArray &view, const QByteArray &ownDoctype, const QByteArray &otherDoctype,
               const QByteArray &id, const QVariantList &wanted, bool documentIsId1, UuidPool &ids);

} // namespace IoorviPrivate

#endif
