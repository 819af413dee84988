#ifndef ORVI_TESTS_LISTS_TREEFIXTURE_H
#define ORVI_TESTS_LISTS_TREEFIXTURE_H

#include <QByteArray>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class ListDb;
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

QVariantMap named(const QString &name);
QVariantMap person(const QString &firstname, const QString &surname);
// A note with an "icon" (none when empty) and the description "About <name>".
QVariantMap note(const QString &name, const QString &icon);

// p1: empty project; p2 holds sub-project p3, a note n1 (linked twice), a
// person e1, a file f1, a task t1 and a link to a document that does not
// exist; p3 holds task t2. Under root also company c1 and note n2, which
// the top level of the tree leaves out.
void writeProjectTree(ListDb &db);

// Anna (pa) works for Acme (ca, linked twice) and Bolt (cb); Ben (pb) for
// Acme; Cyril (pc) for Bolt, without any communication. Anna: event e1,
// notes n1 (linked twice), m1 (mail), x1 (no icon), n3 (a meeting shared
// with Ben) and a link to a note that does not exist. Ben: m2 (mail), n3.
// Acme itself: event ce.
void writeContacts(ListDb &db);

// The display texts of the rows under parent, sorted.
QStringList texts(const QAbstractItemModel &model, const QModelIndex &parent);
// The ids (Qt::UserRole of column 0) of the rows under parent, sorted.
QStringList ids(const QAbstractItemModel &model, const QModelIndex &parent);
// The column-0 index of the row under parent whose id is id.
QModelIndex find(const QAbstractItemModel &model, const QModelIndex &parent, const QByteArray &id);

} // namespace TreeFixture

#endif
