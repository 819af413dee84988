/*
 * Checks when MLabelButton emits clicked, by sending mouse events to a shown label of 100 by 20
 * pixels and counting the signals with a QSignalSpy. Two data-driven cases vary where the button
 * is released and whether the second press is a double click. The last case looks at the label's
 * settings without showing it.
 */
#include "testsupport.h"
#include "widgets/mlabelbutton.h"

#include <QSignalSpy>
#include <QTest>

class tst_MLabelButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void releaseInsideClicks_data();
    void releaseInsideClicks();
    void doubleClickIsOneClick_data();
    void doubleClickIsOneClick();
    void textCannotBeSelectedOrFollowed();
};

void tst_MLabelButton::releaseInsideClicks_data()
{
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");

    QTest::newRow("middle") << QPoint(50, 10) << 1;
    // The pixels of a label 100 wide run from 0 to 99, yet x = 100 still counts as inside; 101 is
    // the first that does not.
    QTest::newRow("right border") << QPoint(100, 10) << 1;
    QTest::newRow("dragged off to the right") << QPoint(101, 10) << 0;
    QTest::newRow("dragged off above") << QPoint(50, -1) << 0;
}

void tst_MLabelButton::releaseInsideClicks()
{
    QFETCH(QPoint, release);
    QFETCH(int, clicks);

    MLabelButton label(QStringLiteral("Jan Novak"));
    label.setFixedSize(100, 20);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QSignalSpy spy(&label, &MLabelButton::clicked);
    // The press is in the middle for each row; only the release point decides.
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, release);
    QCOMPARE(spy.count(), clicks);
}

void tst_MLabelButton::doubleClickIsOneClick_data()
{
    // The mouse as the window system reports it: a double click is a click,
    // then a press that is also a double click, then its release.
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("clicks");
    QTest::newRow("double click") << true << 1;
    QTest::newRow("two clicks") << false << 2;
}

void tst_MLabelButton::doubleClickIsOneClick()
{
    QFETCH(bool, doubleClick);
    QFETCH(int, clicks);

    MLabelButton label(QStringLiteral("jan@novak.cz"));
    label.setFixedSize(100, 20);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QSignalSpy spy(&label, &MLabelButton::clicked);
    const QPoint middle(50, 10);
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, middle);
    // This press is held until the release below. With the flag set, a double-click event comes in
    // between and the release must not count, giving 1; without it, the release is the second
    // click, giving 2.
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, middle);
    if (doubleClick)
        QTest::mouseDClick(&label, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(spy.count(), clicks);
    // The next click after a double click counts again.
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, middle);
    // Shows that whatever suppressed the release is cleared again: 2 after a double click, 3 after
    // two clicks.
    QCOMPARE(spy.count(), clicks + 1);
}

void tst_MLabelButton::textCannotBeSelectedOrFollowed()
{
    MLabelButton label(nullptr);
    QVERIFY(label.wordWrap());
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    // No text interaction means that QLabel does not take the mouse for selecting text or opening
    // links.
    QCOMPARE(label.textInteractionFlags(), Qt::NoTextInteraction);
}

QTEST_MAIN(tst_MLabelButton)
#include "tst_mlabelbutton.moc"
