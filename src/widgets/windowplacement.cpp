#include "widgets/windowplacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

QRect fittedWindowGeometry(
    const QRect &geometry, const QMargins &frame, const QSize &minimum, const QRect &available)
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

// The frame as the window system has it now. A widget's own frame geometry
// is read again only when the widget moves or resizes, and a window manager
// may size the frame after the last of those.
QMargins frameMargins(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle())
        return handle->frameMargins();
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
}

QRect frameGeometry(const QWidget *window)
{
    return window->geometry().marginsAdded(frameMargins(window));
}

// The window the one placed opens over: anchor's, else the active one.
const QWidget *overWindow(const QWidget *window, const QWidget *anchor)
{
    const QWidget *over = anchor ? anchor->window() : QApplication::activeWindow();
    return over == window ? nullptr : over;
}

QScreen *screenOf(const QWidget *window, const QWidget *over)
{
    QScreen *screen = over ? over->screen() : window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Fits window onto screen's available geometry; centred over over (or the
// screen) when it has no place of its own yet.
void fitWindow(QWidget *window, const QWidget *over, QScreen *screen, bool centre)
{
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Until the window manager has framed the window, its frame is taken
    // to be that of the window it opens over.
    QMargins frame = frameMargins(window);
    if (frame.isNull() && over && over->isVisible())
        frame = frameMargins(over);

    QRect geometry = window->geometry();
    if (centre)
        geometry.moveCenter(over && over->isVisible() ? over->geometry().center() : available.center());
    const QRect fitted = fittedWindowGeometry(geometry, frame, window->minimumSize(), available);
    // The window's own geometry, not its corner: a move places the frame by
    // the frame size the widget last read, which may be none.
    if (fitted != window->geometry() || centre)
        window->setGeometry(fitted);
}

bool placedByWindowManager(const QWidget *window)
{
    return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
}

// Watches one window for what keepWindowOnScreen promises; a child of it.
class WindowKeeper : public QObject
{
public:
    WindowKeeper(QWidget *window, const QWidget *anchor) : QObject(window), m_window(window), m_anchor(anchor)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

    static constexpr const char *name = "orvi-window-keeper";

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The first exposure after a show: the window manager has framed
        // the window by then, though a frame that came without moving the
        // window itself sends it no move.
        if (watched == m_handle && event->type() == QEvent::Expose && m_exposing && m_handle->isExposed()) {
            m_exposing = false;
            m_framed = m_framed || !frameMargins(m_window).isNull();
            if (!fits())
                refitLater();
            return false;
        }
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Before the window maps: it maps where it fits.
            m_framed = !frameMargins(m_window).isNull();
            if (QWindow *handle = m_window->windowHandle(); handle && handle != m_handle) {
                m_handle = handle;
                handle->installEventFilter(this);
            }
            m_exposing = true;
            if (!placedByWindowManager(m_window)) {
                const QWidget *over = overWindow(m_window, m_anchor);
                fitWindow(m_window, over, screenOf(m_window, over), !m_window->testAttribute(Qt::WA_Moved));
            }
            break;
        case QEvent::Move:
        case QEvent::Resize: {
            if (!m_window->isVisible() || placedByWindowManager(m_window))
                break;
            const bool framedNow = !m_framed && !frameMargins(m_window).isNull();
            m_framed = m_framed || framedNow;
            // A move of the user's is left alone; a frame that came or a
            // size that grew is fitted once the event is through.
            if (framedNow || (event->type() == QEvent::Resize && !fits()))
                refitLater();
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    bool fits() const
    {
        QScreen *screen = m_window->screen();
        return !screen || screen->availableGeometry().contains(frameGeometry(m_window));
    }

    void refitLater()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            if (m_window->isVisible() && !placedByWindowManager(m_window) && !fits())
                fitWindow(m_window, nullptr, screenOf(m_window, nullptr), false);
        });
    }

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    QPointer<const QWidget> m_anchor;
    bool m_exposing = false;
    bool m_framed = false;
    bool m_pending = false;
};

} // namespace

void placeWindowOnScreen(QWidget *window, const QWidget *anchor)
{
    const QWidget *over = overWindow(window, anchor);
    fitWindow(
        window, over, screenOf(window, over), !window->isVisible() || !window->testAttribute(Qt::WA_Moved));
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

void keepWindowOnScreen(QWidget *window, const QWidget *anchor)
{
    if (window->findChild<QObject *>(QLatin1String(WindowKeeper::name), Qt::FindDirectChildrenOnly))
        return;
    new WindowKeeper(window, anchor);
}
