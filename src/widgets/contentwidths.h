#ifndef ORVI_WIDGETS_CONTENTWIDTHS_H
#define ORVI_WIDGETS_CONTENTWIDTHS_H

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

#include <functional>

class QTreeView;
class QWidget;

// Widths from the content for the views and panes that no saved state lays
// out. A view's shown columns get the width of their cells and titles within
// the view's width, and the last one (or the one named) takes what is left;
// when not all fit, the names of the first column come first, the wide
// columns give way to the narrow ones, and every title stays whole (the view
// then scrolls sideways if it must).
//
// An owner whose view restored no header from the settings calls
// fitColumnsOnFirstShow() once the view has its model: the fit waits until
// the view is shown and holds rows (rows that arrive together are measured
// together), and runs again whenever rows arrive or change, until a column
// gets a width from elsewhere (the user drags it) or is moved; while rows
// keep arriving, it fits again at most every refitMs.
// onFirstShow() runs another first layout step, such as a preview pane's
// first width, once, when a widget is shown and laid out. Both helpers go
// with the widget.
class ContentWidths : public QObject
{
    Q_OBJECT
public:
    static void fitColumns(QTreeView *view, int restColumn = -1);
    static void fitColumnsOnFirstShow(QTreeView *view, int restColumn = -1);
    static void onFirstShow(QWidget *widget, const std::function<void()> &action);

    // The widths of columns that want the given widths and need at least
    // the given ones, in room pixels: what they want when that fits. Else
    // the first column gets what it wants up to half the room; of the
    // others, those of up to a third of the room keep their width and the
    // wider ones share the rest, each getting what it wants up to one cap
    // (the largest that fits) but never less than it needs; when even that
    // does not fit, all of them share that way. Room left over goes to the
    // first column.
    static QVector<int> share(const QVector<int> &wanted, const QVector<int> &least, int room);

    // The least time between two fits of a view whose rows change (ms): a
    // fit measures up to a thousand rows in every column.
    static constexpr int refitMs = 250;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ContentWidths(QWidget *widget, const std::function<bool()> &ready, const std::function<void()> &action);
    void schedule();
    void check();
    void finish();

    QWidget *m_widget;
    std::function<bool()> m_ready;
    std::function<void()> m_action;
    bool m_scheduled = false;
    bool m_done = false;
    bool m_repeat = false; // fits again until finish()
    bool m_fitting = false; // the widths being set are the fit's own
    QElapsedTimer m_lastFit; // valid once the widget was first fitted
};

#endif
