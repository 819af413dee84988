/*
 * Tests a titled block of rows that can be folded with a tool button. Each case clears the block,
 * fills it with addWidget() or addText() and then inspects the child widgets. The helpers find the
 * frame that holds the rows, and the cases check that clear() resets the rows but not the folded
 * state.
 */
#include "testsupport.h"
#include "widgets/mlistwidget.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>

class tst_MListWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void countsRowsAfterClear();
    void foldedBlockStaysFoldedAcrossClear();
    void textRowShowsFormattedValue();

private:
    // The list frame: the one direct child frame that is not the caption.
    static QList<QFrame *> frames(MListWidget &block)
    {
        QList<QFrame *> found;
        // Only direct children are searched, as rows may contain frames of their own.
        for (QFrame *f : block.findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly)) {
            // QLabel derives from QFrame, so the caption turns up in the search too.
            if (!qobject_cast<QLabel *>(f))
                found << f;
        }
        return found;
    }
    // value(0) gives null instead of asserting when no frame is found.
    static QFrame *frame(MListWidget &block) { return frames(block).value(0); }
};

void tst_MListWidget::countsRowsAfterClear()
{
    MListWidget block;
    block.setTitle(QStringLiteral("Persons"));
    QCOMPARE(block.findChild<QLabel *>(QStringLiteral("f_label"))->text(), QStringLiteral("Persons"));
    block.clear();
    QCOMPARE(block.count(), 0);
    for (int i = 0; i < 3; ++i)
        block.addWidget(new QLabel(QString::number(i)));
    QCOMPARE(block.count(), 3);
    // The search goes through all levels: three row labels plus the caption.
    QCOMPARE(block.findChildren<QLabel *>(QString()).size(), 3 + 1);

    block.clear();
    QCOMPARE(block.count(), 0);
    // Clearing must not leave an old list frame behind next to the current one.
    QCOMPARE(frames(block).size(), 1);
}

void tst_MListWidget::foldedBlockStaysFoldedAcrossClear()
{
    MListWidget block;
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    block.clear();
    auto *toggle = block.findChild<QToolButton *>(QStringLiteral("f_toggle_button"));
    // Checked with a down arrow means unfolded, the state a new block starts in.
    QVERIFY(toggle->isChecked());
    QCOMPARE(toggle->arrowType(), Qt::DownArrow);
    QVERIFY(frame(block)->isVisible());

    toggle->click();
    QCOMPARE(toggle->arrowType(), Qt::RightArrow);
    QVERIFY(!frame(block)->isVisible());

    block.clear();
    // Neither clearing nor adding a row may unfold the block.
    block.addText(QStringLiteral("a"), QStringLiteral("<b>%1</b>"));
    QVERIFY(!toggle->isChecked());
    QCOMPARE(toggle->arrowType(), Qt::RightArrow);
    QVERIFY(!frame(block)->isVisible());
    QVERIFY(block.findChild<QToolButton *>(QStringLiteral("f_toggle_button"))->isVisible());

    toggle->click();
    // The row added while folded appears once the block is opened.
    QVERIFY(frame(block)->isVisible());
    QCOMPARE(block.count(), 1);
}

void tst_MListWidget::textRowShowsFormattedValue()
{
    MListWidget block;
    block.clear();
    // Both %1 are replaced by the value, in the link target and in the visible text.
    block.addText(QStringLiteral("jan@example.com"), QStringLiteral("<a href=\"mailto:%1\">%1</a>"));
    // Searched from the frame and not the block, which would also offer the caption.
    auto *label = frame(block)->findChild<QLabel *>();
    QCOMPARE(label->text(), QStringLiteral("<a href=\"mailto:jan@example.com\">jan@example.com</a>"));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->textInteractionFlags(),
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

QTEST_MAIN(tst_MListWidget)
#include "tst_mlistwidget.moc"
