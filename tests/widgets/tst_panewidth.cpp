#include "widgets/panewidth.h"

#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QtTest>

// A preview pane opened for the first time gets about a third of its window,
// or more room for what it shows; a width the user left is remembered, and a
// state saved by a splitter that was never shown remembers nothing.
class tst_PaneWidth : public QObject
{
    Q_OBJECT

private slots:
    void savedStatesThatRememberWidths_data();
    void savedStatesThatRememberWidths();
    void stateAsShownKeepsThePanesTheScreenShows();
    void previewPaneGetsRoomForItsContent_data();
    void previewPaneGetsRoomForItsContent();
};

void tst_PaneWidth::savedStatesThatRememberWidths_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("remembers");
    QTest::newRow("laid out") << true << true;
    QTest::newRow("never shown") << false << false;
}

void tst_PaneWidth::savedStatesThatRememberWidths()
{
    QFETCH(bool, shown);
    QFETCH(bool, remembers);
    QSplitter splitter;
    splitter.addWidget(new QLabel(QStringLiteral("preview")));
    splitter.addWidget(new QLabel(QStringLiteral("list")));
    if (shown) {
        splitter.resize(600, 300);
        splitter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splitter));
    }
    QCOMPARE(splitterStateHasSizes(splitter.saveState()), remembers);
    QVERIFY(!splitterStateHasSizes(QByteArray()));
    QVERIFY(!splitterStateHasSizes(QByteArrayLiteral("garbage")));
}

void tst_PaneWidth::stateAsShownKeepsThePanesTheScreenShows()
{
    // A pane asked to be 0 wide before its content needed room: the screen
    // shows it at its least width, QSplitter::saveState still says 0.
    QSplitter splitter;
    auto *preview = new QWidget;
    splitter.addWidget(preview);
    splitter.addWidget(new QLabel(QStringLiteral("list")));
    splitter.resize(600, 300);
    splitter.setSizes({ 0, 600 });
    splitter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splitter));
    preview->setMinimumWidth(92);
    QTRY_COMPARE(splitter.sizes().value(0), 92);
    QCOMPARE(splitterStateSizes(splitter.saveState()).value(0), 0);

    const QByteArray state = splitterStateAsShown(&splitter);
    QCOMPARE(splitterStateSizes(state), splitter.sizes());
    QSplitter next;
    next.addWidget(new QWidget);
    next.addWidget(new QLabel(QStringLiteral("list")));
    next.resize(600, 300);
    QVERIFY(next.restoreState(state));
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.sizes(), splitter.sizes());
}

void tst_PaneWidth::previewPaneGetsRoomForItsContent_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("least");
    QTest::addColumn<int>("most");
    // Of a splitter 1200 pixels wide.
    QTest::newRow("nothing yet") << QString() << 400 << 400;
    QTest::newRow("a short name") << QStringLiteral("Ada") << 400 << 400;
    QTest::newRow("a wide row") << QStringLiteral("anna.novakova@example.com, +420 777 123 456, ").repeated(2)
                                << 401 << 600;
    QTest::newRow("wider than half") << QStringLiteral("anna.novakova@example.com ").repeated(12) << 600
                                     << 600;
}

void tst_PaneWidth::previewPaneGetsRoomForItsContent()
{
    QFETCH(QString, content);
    QFETCH(int, least);
    QFETCH(int, most);
    QSplitter splitter;
    auto *pane = new QScrollArea;
    pane->setWidgetResizable(true);
    auto *label = new QLabel(content);
    pane->setWidget(label);
    splitter.addWidget(pane);
    splitter.addWidget(new QLabel(QStringLiteral("list")));
    splitter.setHandleWidth(0);
    splitter.resize(1200, 400);
    splitter.setSizes({ 80, 1120 });
    splitter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splitter));

    widenPreviewPane(&splitter, pane);
    const int width = splitter.sizes().at(0);
    QVERIFY2(width >= least && width <= most, qPrintable(QString::number(width)));
    if (width < most)
        QVERIFY(width >= label->sizeHint().width());

    // Wider already: left as the user made it.
    splitter.setSizes({ 650, 550 });
    const int before = splitter.sizes().at(0);
    widenPreviewPane(&splitter, pane);
    QCOMPARE(splitter.sizes().at(0), before);
}

QTEST_MAIN(tst_PaneWidth)
#include "tst_panewidth.moc"
