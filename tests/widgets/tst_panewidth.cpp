#include "widgets/panewidth.h"

#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QtTest>

// A preview pane opened for the first time gets room for what it shows;
// a width the user left is remembered, and a state saved by a splitter that
// was never shown remembers nothing.
class tst_PaneWidth : public QObject
{
    Q_OBJECT

private slots:
    void savedStatesThatRememberWidths_data();
    void savedStatesThatRememberWidths();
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

void tst_PaneWidth::previewPaneGetsRoomForItsContent()
{
    QSplitter splitter;
    auto *pane = new QScrollArea;
    pane->setWidgetResizable(true);
    auto *content = new QLabel(QStringLiteral("anna.novakova@example.com, +420 777 123 456"));
    pane->setWidget(content);
    splitter.addWidget(pane);
    splitter.addWidget(new QLabel(QStringLiteral("list")));
    splitter.resize(1200, 400);
    splitter.setSizes({ 80, 1120 });
    splitter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splitter));

    widenPreviewPane(&splitter, pane);
    QVERIFY(splitter.sizes().at(0) >= content->sizeHint().width());
    QVERIFY(splitter.sizes().at(0) <= 600);

    // Wider already: left as the user made it.
    splitter.setSizes({ 500, 700 });
    const int before = splitter.sizes().at(0);
    widenPreviewPane(&splitter, pane);
    QCOMPARE(splitter.sizes().at(0), before);
}

QTEST_MAIN(tst_PaneWidth)
#include "tst_panewidth.moc"
