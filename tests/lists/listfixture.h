#ifndef ORVI_TESTS_LISTS_LISTFIXTURE_H
#define ORVI_TESTS_LISTS_LISTFIXTURE_H

#include "storefixture.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QAbstractItemModel;
class QModelIndex;

// What the tests of the lazily read lists share: many documents at once,
// the current user's zones, and reading a model back as text.
namespace ListFixture {

// Writes the documents in one _bulk_docs request; fails the test otherwise.
void bulk(const StoreDb &db, const QVariantList &docs);
// A document map with "_id", "doctype" and the given fields.
QVariantMap doc(const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields = QVariantMap());
QVariantMap link(
    const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2, const QByteArray &doctype2);

// Makes the process-wide zone and user caches (once), writes the zones
// and a user of the person "me" holding userZones, and reloads the caches.
void grantZones(StoreDb &db, const QStringList &allZones, const QStringList &userZones);
QVariantList zones(const QStringList &ids);
// Deletes the caches again, so that the next case starts without zones.
void dropZoneCaches();

// The display texts of the rows under parent, sorted.
QStringList texts(const QAbstractItemModel &model, const QModelIndex &parent);
// The ids (Qt::UserRole of column 0) of the rows under parent, sorted.
QStringList ids(const QAbstractItemModel &model, const QModelIndex &parent);
// The column-0 index of the row under parent whose id is id.
QModelIndex find(const QAbstractItemModel &model, const QModelIndex &parent, const QByteArray &id);

} // namespace ListFixture

#endif
