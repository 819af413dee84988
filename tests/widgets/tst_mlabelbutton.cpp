#include "widgets/mlabelbutton.h"

#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

class tst_MLabelButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void releaseInsideClicks_data();
    void releaseInsideClicks();
    void textCannotBeSelectedOrFollowed();
};

void tst_MLabelButton::releaseInsideClicks_data()
{
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");

    QTest::newRow("middle") << QPoint(50, 10) << 1;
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
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, release);
    QCOMPARE(spy.count(), clicks);
}

void tst_MLabelButton::textCannotBeSelectedOrFollowed()
{
    MLabelButton label(nullptr);
    QVERIFY(label.wordWrap());
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(label.textInteractionFlags(), Qt::NoTextInteraction);
}

QTEST_MAIN(tst_MLabelButton)
#include "tst_mlabelbutton.moc"
