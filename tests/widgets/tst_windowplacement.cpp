/*
 * Checks the calculation that fits a window's geometry into a screen, then the functions that
 * place live windows. The calculation runs from a table against a fixed 1280 by 800 rectangle, so
 * its results don't depend on the real screen. The others measure windows on the primary screen by
 * frameGeometry(), which counts title bar and borders. A window manager may answer late, so kept
 * windows are checked with QTRY macros, which run the event loop until the condition holds or time
 * runs out.
 */
#include "widgets/windowplacement.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QtTest>

// addColumn() and QFETCH find a column's type through Qt's meta-type system, so the type has to be
// declared to it.
Q_DECLARE_METATYPE(QMargins)

// A window's frame as "x,y wxh", for the messages of failed checks.
static QString frameOf(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    return QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// Windows open whole on the screen of the window they come from, whatever
// size was remembered on another screen.
class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void fitsTheAvailableGeometry_data();
    void fitsTheAvailableGeometry();
    void aRememberedSizeLargerThanTheScreenShrinks();
    void aKeptWindowStaysOnItsScreen_data();
    void aKeptWindowStaysOnItsScreen();
    void aKeptWindowLeavesTheUsersMovesAlone();
};

void tst_WindowPlacement::fitsTheAvailableGeometry_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("fitted");
    // Left 1, top 21, right 1, bottom 1: on 1280 by 800 the window inside its frame may take 1278
    // by 778, starting at (1, 21).
    const QMargins openbox(1, 21, 1, 1);
    QTest::newRow("inside stays") << QRect(100, 100, 800, 600) << openbox << QSize()
                                  << QRect(100, 100, 800, 600);
    QTest::newRow("too tall shrinks with its title bar")
        << QRect(0, 21, 900, 900) << openbox << QSize() << QRect(1, 21, 900, 778);
    // The far edges less frame and size give the place: 1280 - 1 - 600 = 679 and 800 - 1 - 400 =
    // 399. The size fits, so it stays.
    QTest::newRow("past the right and bottom edges moves in")
        << QRect(900, 500, 600, 400) << openbox << QSize() << QRect(679, 399, 600, 400);
    QTest::newRow("left of the screen moves in")
        << QRect(-300, 50, 600, 400) << QMargins() << QSize() << QRect(0, 50, 600, 400);
    // The minimum wins over both the remembered size and the screen. What doesn't fit sticks out
    // to the right and below, so the top left corner stays in view.
    QTest::newRow("a minimum larger than the screen starts at its corner")
        << QRect(200, 200, 600, 400) << QMargins() << QSize(1400, 900) << QRect(0, 0, 1400, 900);
}

void tst_WindowPlacement::fitsTheAvailableGeometry()
{
    QFETCH(QRect, geometry);
    QFETCH(QMargins, frame);
    QFETCH(QSize, minimum);
    QFETCH(QRect, fitted);
    QCOMPARE(fittedWindowGeometry(geometry, frame, minimum, QRect(0, 0, 1280, 800)), fitted);
}

void tst_WindowPlacement::aRememberedSizeLargerThanTheScreenShrinks()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow anchor;
    anchor.resize(available.width() / 2, available.height() / 2);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));

    QMainWindow window(&anchor);
    // Qt::Window makes it a window of its own in spite of its parent, with its geometry in screen
    // coordinates.
    window.setWindowFlags(window.windowFlags() | Qt::Window);
    window.show();
    window.resize(available.width() + 400, available.height() + 300);
    placeWindowOnScreen(&window, &anchor);
    QVERIFY2(available.contains(window.frameGeometry()), qPrintable(frameOf(window)));

    // One not shown yet is centred over the window it is opened from.
    QMainWindow small(&anchor);
    small.setWindowFlags(small.windowFlags() | Qt::Window);
    small.resize(200, 100);
    placeWindowOnScreen(&small, &anchor);
    QCOMPARE(small.size(), QSize(200, 100));
    QCOMPARE(small.geometry().center(), anchor.geometry().center());
}

// What happens to a kept window after it has shown, as the window manager
// and its content change it.
enum class Change { ContentGrows, ProgramResizes, ShownAgainHuge };
Q_DECLARE_METATYPE(Change)

void tst_WindowPlacement::aKeptWindowStaysOnItsScreen_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("its content needs more room than is left below it") << Change::ContentGrows;
    QTest::newRow("the program makes it larger than the screen") << Change::ProgramResizes;
    QTest::newRow("hidden, made huge, shown again") << Change::ShownAgainHuge;
}

void tst_WindowPlacement::aKeptWindowStaysOnItsScreen()
{
    QFETCH(Change, change);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow window;
    auto *content = new QWidget;
    window.setCentralWidget(content);
    // A remembered size taller than the screen.
    window.resize(available.width() / 2, available.height() + 200);
    keepWindowOnScreen(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(available.contains(window.frameGeometry()));
    // Where the user put it, in the lower half of the screen.
    window.resize(available.width() / 2, available.height() / 4);
    // move() places the frame's corner, hence the comparison with frameGeometry(). The change
    // below may start only once the window has arrived, or it would be tested from another place.
    window.move(available.left() + 10, available.center().y());
    QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(available.left() + 10, available.center().y()));

    switch (change) {
    case Change::ContentGrows:
        // On a screen 800 high the window starts at 399; content of 600 would end at 999, so it
        // has to move up.
        content->setMinimumHeight(available.height() * 3 / 4);
        break;
    case Change::ProgramResizes:
        window.resize(available.width() + 100, available.height() + 100);
        break;
    case Change::ShownAgainHuge:
        window.hide();
        window.resize(available.width() + 100, available.height() + 100);
        window.show();
        break;
    }
    QTRY_VERIFY2(available.contains(window.frameGeometry()), qPrintable(frameOf(window)));
    if (change == Change::ContentGrows) {
        // It moved up rather than lose what its content needs.
        QVERIFY(content->height() >= available.height() * 3 / 4);
        QCOMPARE(window.frameGeometry().left(), available.left() + 10);
    }
}

void tst_WindowPlacement::aKeptWindowLeavesTheUsersMovesAlone()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow window;
    window.resize(300, 200);
    keepWindowOnScreen(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Half of it dragged past the right edge, as users park windows.
    const QPoint parked(available.right() - 150, available.top() + 50);
    window.move(parked);
    QTRY_COMPARE(window.frameGeometry().topLeft(), parked);
    // Runs the events already queued, so that a correction set off by the move would show in the
    // second comparison.
    QTest::qWait(0);
    QCOMPARE(window.frameGeometry().topLeft(), parked);
}

QTEST_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
