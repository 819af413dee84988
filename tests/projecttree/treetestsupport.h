#ifndef ORVI_TESTS_PROJECTTREE_TREETESTSUPPORT_H
#define ORVI_TESTS_PROJECTTREE_TREETESTSUPPORT_H

#include <QByteArray>
#include <QModelIndex>
#include <QStringList>

class PROJECTTREE_model;
class QAbstractItemModel;
class QSplitter;
class ListDb;

// What the project tree tests share.
namespace TreeTest {

// Call first in initTestCase(): the test support, the caches of the list
// tests and the registry of document types.
void initTestCase(QObject *owner);

// Reloads the model (root id as given) and waits until the reader has
// delivered every result.
bool reload(PROJECTTREE_model *model, const QByteArray &root = QByteArray());
// Waits until every pass asked of the reader has ended.
bool settle(PROJECTTREE_model *model);
// Expands a row (fetchMore) and waits for its results.
bool fetch(PROJECTTREE_model *model, const QModelIndex &row);
// The ids of the rows under parent, sorted.
QStringList ids(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex());
// The column-0 index of the row with the id under parent.
QModelIndex find(
    const QAbstractItemModel &model, const QByteArray &id, const QModelIndex &parent = QModelIndex());
// Writes a link under its own id "l-<id1>-<id2>".
void link(ListDb &db, const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2,
    const QByteArray &doctype2);
// Drags the handle after a horizontal splitter's first pane with the mouse,
// so that the pane ends width pixels wide (or shut, at 0).
void dragSplitter(QSplitter *splitter, int width);

} // namespace TreeTest

#endif
