#ifndef ORVI_TESTS_STORE_STOREFIXTURE_H
#define ORVI_TESTS_STORE_STOREFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class StandIn;

// A working database with the link views, written and read past the store
// (as administrator, without the document cache) so that tests see what the
// server holds.
class StoreDb
{
public:
    // Creates the database, uploads the views and points the settings at it.
    void create(const QString &prefix);
    void drop();

    // Sends the store's requests through standIn, which forwards them to
    // the test server and logs them.
    void routeThrough(StandIn &standIn);

    // Writes a document (fields plus "_id" and "doctype"); returns its rev.
    QByteArray put(
        const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields = QVariantMap());
    // Writes a link document under the given id; returns its rev.
    QByteArray link(const QByteArray &linkId, const QByteArray &id1, const QByteArray &doctype1,
        const QByteArray &id2, const QByteArray &doctype2);
    // Deletes a document; true when the server took it.
    bool remove(const QByteArray &id);

    QVariantMap read(const QByteArray &id) const;
    bool exists(const QByteArray &id) const;

    // Every link document, as "id1>id2", sorted.
    QStringList links() const;
    // The link documents themselves.
    QList<QVariantMap> linkDocuments() const;
    // The parents of id (id1 of every link whose id2 is id), sorted.
    QStringList parentsOf(const QByteArray &id) const;

    QString name;
};

// The requests of a stand-in's log, as "METHOD path" with the view name or
// the document id, e.g. "GET view:project-person", "PUT doc:p1", "GET _uuids".
QStringList requestSummary(const StandIn &standIn);
// A summary with its leading requests in sorted order: the view reads and
// the one document PUT that go out together reach the server in no fixed
// order.
QStringList readsTogether(QStringList summary);
int countRequests(const StandIn &standIn, const QString &prefix);

#endif
