#ifndef ORVI_STORE_IOORVI_P_H
#define ORVI_STORE_IOORVI_P_H

// Helpers shared by the parts of IOORVI; not for use outside src/store.

#include "database/request.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace IoorviPrivate {

extern const QByteArray rootId; // "root"
extern const QByteArray linksToMe; // "_design/lists/_view/links-to-me"
extern const QByteArray linksFromMe; // "_design/lists/_view/links-from-me"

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
// writes several documents thus asks the server once. An operation that
// needs one id takes it from the process's reserve.
class UuidPool
{
public:
    // The server hands out at most 1000 ids per request.
    void expect(int count) { m_count = qBound(1, count, 1000); }
    QByteArray take(REQUEST &request);
    // Up to count (at most 1000) new ids in one request; fewer, or none,
    // when the server gives fewer.
    static QList<QByteArray> fetch(REQUEST &request, int count);
    // One id from the process's reserve for the connection of request,
    // refilled with one request when it is empty.
    static QByteArray reserved(REQUEST &request);

private:
    QList<QByteArray> m_ids;
    int m_count = 1;
};

// The outcome of one write. A write without an accepted answer (refused,
// unanswered, in conflict) is settled by reading the document back: when
// the server holds what was sent, or for a removal holds nothing, the write
// is done; a request that got no answer is never taken for either.
struct Written
{
    bool done = false;
    QByteArray id;
    QByteArray rev; // of what was written
    QString error; // the server's error, or "no_answer"
    QString reason; // why not: the server's error and reason, or the network error
    bool conflict = false; // the server answered "conflict" and holds something else
    QVariantMap current; // then what it holds (empty when it holds nothing readable)
    bool byEarlier = false; // done, because the server holds what an earlier attempt sent
    // Done, but the server only accepted it (202): fewer of its copies hold
    // it than it promises.
    bool onlyAccepted = false;
};

// The answer of an operation that failed: {"error", "reason"}.
QVariantMap errorAnswer(const QString &error, const QString &reason);

// Why the last call of request failed, for a message: the server's error
// and reason, the refused credentials, or the network error.
QString reasonOf(const REQUEST &request, const QVariantMap &answer);

// PUT doc. When no accepted answer came, reads the document back; holding
// what was sent (or one of alsoSent, what an earlier attempt sent) means it
// was written.
Written putChecked(REQUEST &request, const QVariantMap &doc, const QueryItems &query = QueryItems(),
    const QList<QVariantMap> &alsoSent = QList<QVariantMap>());
// A write of doc that got no accepted answer (result with its id, error and
// reason), settled as putChecked() settles it.
Written settleWrite(Written result, const QVariantMap &doc, const QList<QVariantMap> &alsoSent);
// DELETE id at rev. When no accepted answer came, reads the document back:
// gone means removed.
Written removeChecked(REQUEST &request, const QByteArray &id, const QByteArray &rev);
// Whether stored, as the server gives it, holds what sent held: revisions,
// the details of stored attachments and the keys in ignore aside.
bool sameDocument(
    const QVariantMap &stored, const QVariantMap &sent, const QStringList &ignore = QStringList());
// A document's current state, past the document cache; ok false when the
// server did not say (no answer, an error other than not_found).
QVariantMap readBack(const QByteArray &id, bool *ok);

// Writes a link document id1 -> id2 under a new id. Nothing is sent when an
// end is empty or the server gives no id, since a link with an empty end
// would hang from or point at nothing.
Written writeLink(REQUEST &request, UuidPool &ids, const QByteArray &id1, const QByteArray &doctype1,
    const QByteArray &id2, const QByteArray &doctype2, const QueryItems &query = QueryItems());

// A link document id1 -> id2 under linkId, without a revision.
QVariantMap linkDocument(const QByteArray &linkId, const QByteArray &id1, const QByteArray &doctype1,
    const QByteArray &id2, const QByteArray &doctype2);
// The link document behind a row of "links-to-me" (parentRow) or
// "links-from-me" of the document id, as it is stored but for its revision.
QVariantMap linkOfRow(const QByteArray &id, const QByteArray &doctype, const QVariant &row, bool parentRow);

// What a document is called in a message: its name, a person's names, or
// its id; silent, so that a failing server adds no message of its own.
QString displayName(const QByteArray &id);
// The same for a document already read.
QString displayName(const QByteArray &id, const QVariantMap &doc);
// A document's name, or a person's names; empty when it has none.
QString nameIn(const QVariantMap &doc);

// The parts of a save, sharing the save's ids; they report nothing.
void saveParentLink(QVariantMap &doc, UuidPool &ids);
void ensureRootLink(const QByteArray &id, const QByteArray &doctype, UuidPool &ids);
void syncLinks(const QByteArray &view, const QByteArray &ownDoctype, const QByteArray &otherDoctype,
    const QByteArray &id, const QVariantList &wanted, bool documentIsId1, UuidPool &ids);

// The mark of a new document's save whose document and links go in
// separate writes: written out before the first of them, it is taken away
// when the mark goes, once the save has told its outcome. A mark that a
// kill or a crash left behind is the next start's to complete
// (IOORVI::finishCutSaves()). save holds "id", "name", "lists" (the wanted
// ids by the relation lists' keys) and, when given, "parentid" and
// "parentdoctype".
class SaveMark
{
public:
    explicit SaveMark(const QVariantMap &save);
    ~SaveMark();
    SaveMark(const SaveMark &) = delete;
    SaveMark &operator=(const SaveMark &) = delete;

private:
    QString m_key;
};

} // namespace IoorviPrivate

#endif
