#ifndef ORVI_WIDGETS_WINDOWPLACEMENT_H
#define ORVI_WIDGETS_WINDOWPLACEMENT_H

#include <QMargins>
#include <QRect>

class QWidget;

// Where a window with the frame margins given goes so that all of it, frame
// included, lies inside available: a size too large shrinks (never below
// minimum), a window reaching past an edge moves in. The result is the
// window's own geometry, without the frame.
QRect fittedWindowGeometry(
    const QRect &geometry, const QMargins &frame, const QSize &minimum, const QRect &available);

// Fits window whole onto the available geometry of the screen that holds
// anchor's window (or, without one, the active window's, else the primary
// screen), and raises it. A window that is not shown yet is centred over
// anchor's window; a shown one keeps its place when it fits.
void placeWindowOnScreen(QWidget *window, const QWidget *anchor);

// Keeps a top-level window whole on its screen from now on, however large
// the size it restored or first took: it is placed by placeWindowOnScreen
// when it shows, again once the window manager has framed it (only then is
// the height of its title bar known), and whenever it grows past its
// screen, as a layout does when its content needs more room. Where the user
// moves it stays the user's choice; maximised and full-screen windows are
// the window manager's. Every window calls it where it restores or first
// sizes itself.
void keepWindowOnScreen(QWidget *window, const QWidget *anchor = nullptr);

#endif
