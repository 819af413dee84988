#include "widgets/contentwidths.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

#include <numeric>

namespace {

int capped(const QVector<int> &wanted, const QVector<int> &least, const QVector<bool> &share, int cap)
{
    int sum = 0;
    for (int i = 0; i < wanted.size(); ++i) {
        if (share.at(i))
            sum += qMax(least.at(i), qMin(wanted.at(i), cap));
    }
    return sum;
}

// The columns that share get what they want up to the largest cap that
// fits them into room; a cap of 0 gives each what it needs, which is all
// there is when even that does not fit.
void shareOut(QVector<int> *widths, const QVector<int> &wanted, const QVector<int> &least,
    const QVector<bool> &share, int room)
{
    int low = 0;
    int high = 0;
    for (int i = 0; i < wanted.size(); ++i) {
        if (share.at(i))
            high = qMax(high, wanted.at(i));
    }
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (capped(wanted, least, share, middle) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    for (int i = 0; i < wanted.size(); ++i) {
        if (share.at(i))
            (*widths)[i] = qMax(least.at(i), qMin(wanted.at(i), low));
    }
}

} // namespace

QVector<int> ContentWidths::share(const QVector<int> &wanted, const QVector<int> &least, int room)
{
    QVector<int> widths = wanted;
    if (wanted.isEmpty() || std::accumulate(wanted.cbegin(), wanted.cend(), 0) <= room)
        return widths;
    // The first column (the names) gets what it wants up to half the room.
    widths[0] = qMin(wanted.at(0), qMax(least.at(0), room / 2));
    const int others = room - widths.at(0);
    // Of the others, those of no more than a third of the room (names,
    // addresses, phone numbers, dates) stay whole while the wide ones
    // (notes, descriptions) give way to them; else every one gives way from
    // the widest.
    QVector<bool> wide(wanted.size());
    int kept = 0;
    int narrow = 0;
    for (int i = 1; i < wanted.size(); ++i) {
        wide[i] = wanted.at(i) > room / 3;
        kept += wide.at(i) ? least.at(i) : wanted.at(i);
        narrow += wide.at(i) ? 0 : wanted.at(i);
    }
    if (kept <= others) {
        shareOut(&widths, wanted, least, wide, others - narrow);
    } else {
        QVector<bool> all(wanted.size(), true);
        all[0] = false;
        shareOut(&widths, wanted, least, all, others);
    }
    // What the others leave goes back to the first.
    const int used = std::accumulate(widths.cbegin(), widths.cend(), 0);
    if (used < room)
        widths[0] = qMin(wanted.at(0), widths.at(0) + room - used);
    return widths;
}

void ContentWidths::fitColumns(QTreeView *view, int restColumn)
{
    QHeaderView *header = view->header();
    if (!view->model() || header->count() == 0)
        return;
    QVector<int> columns;
    QVector<int> wanted;
    QVector<int> least;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        // A column of no width is switched off as a hidden one is.
        if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
            continue;
        // A column without a title (of icons) needs only its cells' room,
        // and no column is narrower than the header lets it be.
        const bool titled = !view->model()->headerData(logical, Qt::Horizontal).toString().isEmpty();
        const int title = qMax(header->minimumSectionSize(), titled ? header->sectionSizeHint(logical) : 0);
        columns.append(logical);
        least.append(title);
        // Public in the item view, protected in the tree view.
        const QAbstractItemView *cells = view;
        wanted.append(qMax(title, cells->sizeHintForColumn(logical)));
    }
    if (columns.isEmpty())
        return;
    const int room = view->viewport()->width();
    QVector<int> widths = share(wanted, least, room);
    // One column takes what is left, also where the header stretches none
    // or another one.
    int rest = columns.indexOf(restColumn);
    if (rest < 0)
        rest = columns.size() - 1;
    const int others = std::accumulate(widths.cbegin(), widths.cend(), 0) - widths.at(rest);
    widths[rest] = qMax(widths.at(rest), room - others);
    for (int i = 0; i < columns.size(); ++i) {
        if (header->sectionResizeMode(columns.at(i)) == QHeaderView::Interactive)
            header->resizeSection(columns.at(i), widths.at(i));
    }
}

void ContentWidths::fitColumnsOnFirstShow(QTreeView *view, int restColumn)
{
    auto *helper = new ContentWidths(
        view, [view] { return view->model() && view->model()->rowCount() > 0; }, nullptr);
    helper->m_action = [helper, view, restColumn] {
        helper->m_fitting = true;
        fitColumns(view, restColumn);
        helper->m_fitting = false;
    };
    helper->m_repeat = true;
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, helper, &ContentWidths::schedule);
        connect(model, &QAbstractItemModel::modelReset, helper, &ContentWidths::schedule);
        connect(model, &QAbstractItemModel::layoutChanged, helper, &ContentWidths::schedule);
        connect(model, &QAbstractItemModel::dataChanged, helper, &ContentWidths::schedule);
    }
    // A width that somebody else gives a column (the user, dragging it) or
    // a column moved ends the fitting; the stretch of the last column, a
    // column hidden or shown and the other modes' own widths do not.
    QHeaderView *header = view->header();
    connect(header, &QHeaderView::sectionResized, helper, [helper, header](int logical, int from, int to) {
        if (helper->m_fitting || from == 0 || to == 0
            || header->sectionResizeMode(logical) != QHeaderView::Interactive
            || (header->stretchLastSection() && header->visualIndex(logical) == header->count() - 1))
            return;
        helper->finish();
    });
    connect(header, &QHeaderView::sectionMoved, helper, &ContentWidths::finish);
}

void ContentWidths::onFirstShow(QWidget *widget, const std::function<void()> &action)
{
    new ContentWidths(
        widget, [] { return true; }, action);
}

ContentWidths::ContentWidths(
    QWidget *widget, const std::function<bool()> &ready, const std::function<void()> &action)
    : QObject(widget), m_widget(widget), m_ready(ready), m_action(action)
{
    widget->installEventFilter(this);
    schedule();
}

bool ContentWidths::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::Show)
        schedule();
    return QObject::eventFilter(watched, event);
}

// Checked from the event loop: by then the widget that was just shown is
// laid out, and rows that a fill adds in one go are all there.
void ContentWidths::schedule()
{
    if (m_scheduled || m_done)
        return;
    m_scheduled = true;
    const qint64 since = m_lastFit.isValid() ? m_lastFit.elapsed() : refitMs;
    QTimer::singleShot(int(qMax<qint64>(0, refitMs - since)), this, &ContentWidths::check);
}

void ContentWidths::check()
{
    m_scheduled = false;
    if (m_done || !m_widget->isVisible() || !m_ready())
        return;
    m_action();
    m_lastFit.start();
    if (!m_repeat)
        finish();
}

void ContentWidths::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_widget->removeEventFilter(this);
    deleteLater();
}
