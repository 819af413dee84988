#ifndef ORVI_TESTS_LISTS_TREEFIXTURE_H
#define ORVI_TESTS_LISTS_TREEFIXTURE_H

#include <QByteArray>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QAbstractItemModel;
class QModelIndex;

// What the tests of the lazily read lists (the tree list, the
// communication history) share: documents to write, and a tree model read
// back as text.
namespace TreeFixture {

// A document map with "_id", "doctype" and the given fields.
QVariantMap doc(const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields = QVariantMap());
QVariantMap link(
    const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2, const QByteArray &doctype2);


// The display texts of the rows under parent, sorted.
QStringList texts(const QAbstractItemModel &model, const QModelIndex &parent);
// The ids (Qt::UserRole of column 0) of the rows under parent, sorted.
QStringList ids(const QAbstractItemModel &model, const QModelIndex &parent);
// The column-0 index of the row under parent whose id is id.
QModelIndex find(const QAbstractItemModel &model, const QModelIndex &parent, const QByteArray &id);

} // namespace TreeFixture

#endif
