/*
 * Drives a project tree model for the tests, looks up its rows by document id and plays mouse
 * input on a splitter. reload() and fetch() both start a reading and pass on to settle(), so their
 * result says whether the reading ended in time. ids() and find() look at one level of rows and
 * know a row by its Qt::UserRole data.
 */
#include "treetestsupport.h"

#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "projecttree/projecttree_model.h"
#include "testsupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

namespace TreeTest {

void initTestCase(QObject *owner)
{
    TestSupport::initTestCase();
    ListDb::initCaches(owner);
    DOCTYPES::registerAll();
}

bool settle(PROJECTTREE_model *model)
{
    // With no reading under way the signal would not come, and the wait would run to its full
    // deadline.
    if (!model->isReading())
        return true;
    // A deadline for a loaded two-core machine; a reading ends long before.
    QSignalSpy finished(model, &PROJECTTREE_model::readingFinished);
    return finished.wait(300000);
}

bool reload(PROJECTTREE_model *model, const QByteArray &root)
{
    model->reload(root);
    return settle(model);
}

bool fetch(PROJECTTREE_model *model, const QModelIndex &row)
{
    model->fetchMore(row);
    return settle(model);
}

QStringList ids(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList result;
    for (int r = 0; r < model.rowCount(parent); ++r)
        result.append(model.index(r, 0, parent).data(Qt::UserRole).toString());
    // Sorted, so that a test can compare with a fixed list whatever order the rows stand in.
    result.sort();
    return result;
}

QModelIndex find(const QAbstractItemModel &model, const QByteArray &id, const QModelIndex &parent)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (index.data(Qt::UserRole).toByteArray() == id)
            return index;
    }
    // An invalid index as parent means the top level, so a find() nested in another searches the
    // top rows when the outer id is missing.
    return QModelIndex();
}

void link(ListDb &db, const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2,
    const QByteArray &doctype2)
{
    db.link("l-" + id1 + "-" + id2, id1, doctype1, id2, doctype2);
}

void dragSplitter(QSplitter *splitter, int width)
{
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    const QPoint from = handle->mapToGlobal(grip);
    // The grip's offset is added to the target as well, so that the handle's left edge lands at
    // width. With a handle 6 pixels wide and a width of 200, the pointer goes to x 203.
    const QPoint to = splitter->mapToGlobal(QPoint(width + grip.x(), handle->y() + grip.y()));
    QMouseEvent press(QEvent::MouseButtonPress, grip, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent move(
        QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    // The local position is mapped anew, because the move may already have shifted the handle
    // under the fixed global point.
    QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(to), to, Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

} // namespace TreeTest
