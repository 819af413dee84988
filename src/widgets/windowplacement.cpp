#include "widgets/windowplacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect fittedWindowGeometry(const QRect &geometry, const QMargins &frame, const QSize &minimum,
    const QRect &available)
{
    const QSize room = available.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize size = geometry.size().boundedTo(room).expandedTo(minimum);
    const int width = size.width() + frame.left() + frame.right();
    const int height = size.height() + frame.top() + frame.bottom();
    // The frame's corner, kept inside; a window wider than the screen even
    // at its minimum starts at the left (top) edge.
    const int x = qMax(available.left(), qMin(geometry.left() - frame.left(), available.right() + 1 - width));
    const int y = qMax(available.top(), qMin(geometry.top() - frame.top(), available.bottom() + 1 - height));
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

namespace {

QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
}

} // namespace

void placeWindowOnScreen(QWidget *window, const QWidget *anchor)
{
    const QWidget *over = anchor ? anchor->window() : QApplication::activeWindow();
    if (over == window)
        over = nullptr;
    QScreen *screen = over ? over->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();

    // Until the window manager has framed the window, its frame is taken
    // to be that of the window it opens over.
    QMargins frame = frameMargins(window);
    if (frame.isNull() && over && over->isVisible())
        frame = frameMargins(over);

    QRect geometry = window->geometry();
    if (!window->isVisible() || !window->testAttribute(Qt::WA_Moved)) {
        const QPoint centre = over && over->isVisible() ? over->geometry().center() : available.center();
        geometry.moveCenter(centre);
    }
    const QRect fitted = fittedWindowGeometry(geometry, frame, window->minimumSize(), available);
    window->resize(fitted.size());
    window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}
