#include "widgets/contentwidths.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <numeric>

namespace {

// Rows of a name, an e-mail address and a long note, under short titles
// but for the last, whose title is longer than its cells.
void addRows(QStandardItemModel *model, int rows)
{
    for (int r = 0; r < rows; ++r) {
        model->appendRow({ new QStandardItem(QStringLiteral("Ölander-Øystein Åsa Émile %1").arg(r)),
            new QStandardItem(QStringLiteral("oystein.olander%1@example.com").arg(r)),
            new QStandardItem(QStringLiteral("A note that runs on and on ").repeated(8)),
            new QStandardItem(QStringLiteral("1:05")) });
    }
}

QStandardItemModel *makeModel(QObject *parent)
{
    auto *model = new QStandardItemModel(0, 4, parent);
    model->setHorizontalHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Mail"), QStringLiteral("Note"),
        QStringLiteral("Σ Duration (h:mm)") });
    return model;
}

int contentWidth(QTreeView &view, int column)
{
    const QAbstractItemView &cells = view;
    return qMax(cells.sizeHintForColumn(column), view.header()->sectionSizeHint(column));
}

} // namespace

// Columns that no saved header lays out get their widths from what they
// show, within the view's width; a preview pane opened for the first time
// gets about a third of its window (tst_panewidth).
class tst_ContentWidths : public QObject
{
    Q_OBJECT

private slots:
    void share_data();
    void share();
    void columnsShowTheirCellsWholeWithinTheView();
    void firstShowWaitsForTheViewAndItsRowsAndFitsUntilTheUserSetsAWidth();
    void namedColumnTakesTheRest();
    void emptyColumnsKeepTheHeadersLeastWidth();
};

void tst_ContentWidths::share_data()
{
    QTest::addColumn<QVector<int>>("wanted");
    QTest::addColumn<QVector<int>>("least");
    QTest::addColumn<int>("room");
    QTest::addColumn<QVector<int>>("widths");
    QTest::newRow("all fit") << QVector<int> { 50, 80, 60 } << QVector<int> { 20, 20, 20 } << 300
                             << QVector<int> { 50, 80, 60 };
    QTest::newRow("the widest gives way")
        << QVector<int> { 50, 400, 60 } << QVector<int> { 20, 20, 20 } << 300 << QVector<int> { 50, 190, 60 };
    QTest::newRow("two wide ones share") << QVector<int> { 50, 300, 500 } << QVector<int> { 20, 20, 20 }
                                         << 350 << QVector<int> { 50, 150, 150 };
    QTest::newRow("names and addresses stay whole beside a note") << QVector<int> { 269, 281, 1300,
        181 } << QVector<int> { 40, 40, 40, 181 } << 898 << QVector<int> { 269, 281, 167, 181 };
    QTest::newRow("narrow ones too wide together")
        << QVector<int> { 90, 90, 90, 90 } << QVector<int> { 30, 30, 30, 30 } << 300
        << QVector<int> { 90, 70, 70, 70 };
    QTest::newRow("many titled columns beside long names") << QVector<int> { 420, 90, 80, 300,
        90 } << QVector<int> { 60, 90, 80, 70, 90 } << 700 << QVector<int> { 350, 90, 80, 90, 90 };
    QTest::newRow("the first gets what the others leave")
        << QVector<int> { 600, 40, 40 } << QVector<int> { 60, 30, 30 } << 500 << QVector<int> { 420, 40, 40 };
    QTest::newRow("titles stay whole")
        << QVector<int> { 300, 300 } << QVector<int> { 90, 120 } << 100 << QVector<int> { 90, 120 };
    QTest::newRow("no room") << QVector<int> { 40, 60 } << QVector<int> { 10, 10 } << 0
                             << QVector<int> { 10, 10 };
    QTest::newRow("no columns") << QVector<int> {} << QVector<int> {} << 300 << QVector<int> {};
}

void tst_ContentWidths::share()
{
    QFETCH(QVector<int>, wanted);
    QFETCH(QVector<int>, least);
    QFETCH(int, room);
    QFETCH(QVector<int>, widths);
    QCOMPARE(ContentWidths::share(wanted, least, room), widths);
}

void tst_ContentWidths::columnsShowTheirCellsWholeWithinTheView()
{
    QTreeView view;
    auto *model = makeModel(&view);
    addRows(model, 5);
    view.setModel(model);
    view.resize(900, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int room = view.viewport()->width();

    ContentWidths::fitColumns(&view);
    QHeaderView *header = view.header();
    // The name, the address and the title of the last column are whole;
    // the note gives way, and the columns fill the view without running
    // past it.
    QVERIFY(header->sectionSize(0) >= contentWidth(view, 0));
    QVERIFY(header->sectionSize(1) >= contentWidth(view, 1));
    QVERIFY(header->sectionSize(3) >= header->sectionSizeHint(3));
    QVERIFY(header->sectionSize(2) < contentWidth(view, 2));
    QCOMPARE(header->length(), room);

    // A hidden column takes no room.
    view.hideColumn(1);
    ContentWidths::fitColumns(&view);
    QCOMPARE(header->length(), room);
    QVERIFY(header->sectionSize(0) >= contentWidth(view, 0));
}

void tst_ContentWidths::firstShowWaitsForTheViewAndItsRowsAndFitsUntilTheUserSetsAWidth()
{
    QTreeView view;
    auto *model = makeModel(&view);
    view.setModel(model);
    view.resize(1200, 300);
    const int before = view.header()->sectionSize(0);
    ContentWidths::fitColumnsOnFirstShow(&view);

    // Rows of a hidden view wait for it to show; a shown view without rows
    // waits for them.
    addRows(model, 1);
    QCoreApplication::processEvents();
    QCOMPARE(view.header()->sectionSize(0), before);
    model->removeRows(0, model->rowCount());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QCOMPARE(view.header()->sectionSize(0), before);

    // Rows that arrive together are measured together.
    addRows(model, 3);
    model->item(2, 0)->setText(QStringLiteral("Ölander-Øystein Åsa Émile Svobodová"));
    QTRY_VERIFY(view.header()->sectionSize(0) != before);
    QVERIFY(view.header()->sectionSize(0) >= contentWidth(view, 0));

    // Rows that come later, and cells that change, are fitted again: a
    // longer name widens the column.
    const int three = view.header()->sectionSize(0);
    addRows(model, 1);
    model->item(3, 0)->setText(QStringLiteral("Ölander-Øystein Åsa Émile Svobodová-Nováková"));
    QTRY_VERIFY(view.header()->sectionSize(0) > three);
    QVERIFY(view.header()->sectionSize(0) >= contentWidth(view, 0));
    const int mail = view.header()->sectionSize(1);
    model->item(1, 1)->setText(QStringLiteral("oystein.olander.senior@example.com"));
    QTRY_VERIFY(view.header()->sectionSize(1) > mail);
    QVERIFY(view.header()->sectionSize(1) >= contentWidth(view, 1));

    // Until a column gets a width of the user's: later rows leave it as it is.
    view.header()->resizeSection(0, 60);
    addRows(model, 2);
    model->item(5, 0)->setText(QStringLiteral("Ölander-Øystein Åsa Émile Svobodová-Nováková-Dvořáková"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(view.header()->sectionSize(0), 60);
}

void tst_ContentWidths::namedColumnTakesTheRest()
{
    QTreeView view;
    auto *model = makeModel(&view);
    for (int r = 0; r < 3; ++r)
        model->appendRow(
            { new QStandardItem(QStringLiteral("Hi")), new QStandardItem(QStringLiteral("a@b.c")),
                new QStandardItem(QStringLiteral("note")), new QStandardItem(QStringLiteral("1:05")) });
    view.setModel(model);
    view.resize(900, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    ContentWidths::fitColumns(&view, 0);
    QHeaderView *header = view.header();
    QCOMPARE(header->length(), view.viewport()->width());
    // The first column has the room; the others are as wide as they show.
    for (int column = 1; column < 4; ++column)
        QVERIFY(header->sectionSize(column) < header->sectionSize(0));
    QCOMPARE(header->sectionSize(3), contentWidth(view, 3));
}

void tst_ContentWidths::emptyColumnsKeepTheHeadersLeastWidth()
{
    // Columns of icons without a title, no row showing one, beside a sender
    // too long for the view: the columns still end at the view's edge.
    QTreeView view;
    auto *model = new QStandardItemModel(0, 5, &view);
    model->setHorizontalHeaderLabels({ QStringLiteral("Subject"), QString(), QString(),
        QStringLiteral("Sender"), QStringLiteral("Size") });
    for (int r = 0; r < 3; ++r) {
        model->appendRow(
            { new QStandardItem(QStringLiteral("Re: timetable")), new QStandardItem, new QStandardItem,
                new QStandardItem(
                    QStringLiteral("Émile Dubois-Lefèvre <emile.dubois-lefevre@atelier.example.fr>")),
                new QStandardItem(QStringLiteral("2 kB")) });
    }
    view.setModel(model);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    ContentWidths::fitColumns(&view, 0);
    QHeaderView *header = view.header();
    QCOMPARE(header->length(), view.viewport()->width());
    for (int column = 0; column < 5; ++column)
        QVERIFY(header->sectionSize(column) >= header->minimumSectionSize());
    QVERIFY(header->sectionSize(4) >= header->sectionSizeHint(4));
}

QTEST_MAIN(tst_ContentWidths)
#include "tst_contentwidths.moc"
