#include "widgets/jsedit.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

// Qt Test finds the tests as private slots through the meta-object, so a new test has to be
// declared here, and its table must have the same name with _data appended.
class tst_JSEdit : public QObject
{
    Q_OBJECT

private slots:
    void foldingHidesTheLinesInsideABraceBlock_data();
    void foldingHidesTheLinesInsideABraceBlock();
    void clickInTheFoldColumnToggles();
    void bracesBesideTheCursorAreMatched_data();
    void bracesBesideTheCursorAreMatched();
    void readOnlyEditorHighlightsNothing();
    void sidebarReservesDigitsForTheLineCount_data();
    void sidebarReservesDigitsForTheLineCount();
    void ctrlWheelZooms_data();
    void ctrlWheelZooms();
    void colorRolesReachTheirTargets();
};

void tst_JSEdit::foldingHidesTheLinesInsideABraceBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("foldable");
    QTest::addColumn<QString>("visible"); // per line: v shown, h hidden, after folding line 1

    QTest::newRow("closing brace on line 3")
        << QStringLiteral("f() {\n  a();\n}\nb();") << true << QStringLiteral("vvvv");
    QTest::newRow("closing brace on line 2")
        << QStringLiteral("{\n}\nb();") << false << QStringLiteral("vvv");
    QTest::newRow("no closing brace") << QStringLiteral("{\na\nb") << false << QStringLiteral("vvv");
    QTest::newRow("brace in a string") << QStringLiteral("s = '{';\na\n}") << false << QStringLiteral("vvv");
    QTest::newRow("nested block") << QStringLiteral("{\n{\nx\n}\n}") << true << QStringLiteral("vvvvv");
}

void tst_JSEdit::foldingHidesTheLinesInsideABraceBlock()
{
    QFETCH(QString, text);
    QFETCH(bool, foldable);
    QFETCH(QString, visible);
    JSEdit editor;
    editor.setPlainText(text);
    QCOMPARE(editor.isFoldable(1), foldable);
    // Also called for lines that cannot fold; there it must change nothing, which the checks after
    // the if block confirm.
    editor.fold(1);
    QString shown;
    for (QTextBlock block = editor.document()->firstBlock(); block.isValid(); block = block.next())
        shown += block.isVisible() ? QLatin1Char('v') : QLatin1Char('h');
    if (foldable) {
        // Everything between the line of "{" and the line of its "}".
        const int last = editor.document()->findBlock(text.lastIndexOf(QLatin1Char('}'))).blockNumber();
        // The table holds the unfolded picture and the folded one is derived from it. For the
        // nested block the last "}" is in block 4, so blocks 1 to 3 become h and "vvvvv" turns
        // into "vhhhv"; both brace lines stay visible.
        QString expected = visible;
        for (int i = 1; i < last; ++i)
            expected[i] = QLatin1Char('h');
        QCOMPARE(shown, expected);
        QVERIFY(editor.isFolded(1));
        editor.toggleFold(1);
    }
    // Reached by both kinds of row: foldable ones have just been unfolded by toggleFold, the
    // others were never folded. Either way all lines must be visible again.
    QVERIFY(!editor.isFolded(1));
    shown.clear();
    for (QTextBlock block = editor.document()->firstBlock(); block.isValid(); block = block.next())
        shown += block.isVisible() ? QLatin1Char('v') : QLatin1Char('h');
    QCOMPARE(shown, visible);
}

void tst_JSEdit::clickInTheFoldColumnToggles()
{
    JSEdit editor;
    editor.setPlainText(QStringLiteral("{\nx\n}\ny"));
    editor.resize(300, 200);
    editor.show();
    // The clicks below rely on real geometry, so the window has to be on screen before the
    // sidebar's line positions are read.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.updateSidebar();
    SidebarWidget *sidebar = editor.sidebar();
    QVERIFY(sidebar->foldColumnWidth > 0);
    QCOMPARE(sidebar->lines.size(), 4);
    QVERIFY(sidebar->lines.at(0).foldable);
    QVERIFY(!sidebar->lines.at(1).foldable);
    const int y = sidebar->lines.at(0).top + 2;

    // In the line numbers: nothing.
    QTest::mouseClick(sidebar, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
    QVERIFY(!editor.isFolded(1));
    // The fold column is at the right edge of the sidebar, so two pixels in from that edge hits
    // it, whereas x = 1 above falls among the line numbers.
    QTest::mouseClick(sidebar, Qt::LeftButton, Qt::NoModifier, QPoint(sidebar->width() - 2, y));
    QVERIFY(editor.isFolded(1));
    QCOMPARE(sidebar->lines.size(), 3); // the hidden line has no entry
    QVERIFY(sidebar->lines.at(0).folded);
    QTest::mouseClick(sidebar, Qt::LeftButton, Qt::NoModifier, QPoint(sidebar->width() - 2, y));
    QVERIFY(!editor.isFolded(1));
}

void tst_JSEdit::bracesBesideTheCursorAreMatched_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QList<int>>("matched");
    QTest::addColumn<QList<int>>("unmatched");

    // In the matched column the brace beside the cursor comes first and its partner second, so the
    // order depends on the side the cursor is on: 0, 4 here and 4, 0 in the next row.
    QTest::newRow("before an opening brace")
        << QStringLiteral("{ a }") << 0 << QList<int> { 0, 4 } << QList<int>();
    QTest::newRow("after a closing brace")
        << QStringLiteral("{ a }") << 5 << QList<int> { 4, 0 } << QList<int>();
    QTest::newRow("unmatched opening brace")
        << QStringLiteral("x {") << 2 << QList<int>() << QList<int> { 2 };
    // The cursor at 3 touches two braces. The one to its right is handled first (3 with 5), then
    // the one to its left (2 with 0).
    QTest::newRow("between } and {") << QStringLiteral("{ }{ }") << 3 << QList<int> { 3, 5, 2, 0 }
                                     << QList<int>();
    QTest::newRow("line without braces") << QStringLiteral("{\nab\n}") << 3 << QList<int>() << QList<int>();
}

void tst_JSEdit::bracesBesideTheCursorAreMatched()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QList<int>, matched);
    QFETCH(QList<int>, unmatched);
    JSEdit editor;
    editor.setPlainText(text);
    QTextCursor c = editor.textCursor();
    c.setPosition(cursor);
    editor.setTextCursor(c);

    const QList<QTextEdit::ExtraSelection> selections = editor.extraSelections();
    // The selections have a fixed order: the current line, then the matched braces, then the
    // unmatched ones. The offsets 1 + i and 1 + matched.size() + i below depend on it.
    QCOMPARE(selections.size(), 1 + matched.size() + unmatched.size());
    QCOMPARE(selections.first().format.background().color(), QColor(255, 255, 192));
    QVERIFY(selections.first().format.property(QTextFormat::FullWidthSelection).toBool());
    for (int i = 0; i < matched.size(); ++i) {
        const QTextEdit::ExtraSelection &s = selections.at(1 + i);
        QCOMPARE(s.cursor.selectionStart(), matched.at(i));
        QCOMPARE(s.cursor.selectionEnd(), matched.at(i) + 1);
        QCOMPARE(s.format.background().color(), QColor(180, 238, 180));
    }
    for (int i = 0; i < unmatched.size(); ++i) {
        const QTextEdit::ExtraSelection &s = selections.at(1 + matched.size() + i);
        QCOMPARE(s.cursor.selectionStart(), unmatched.at(i));
        QCOMPARE(s.format.background().color(), QColor(224, 128, 128));
    }
}

void tst_JSEdit::readOnlyEditorHighlightsNothing()
{
    JSEdit editor;
    editor.setPlainText(QStringLiteral("{ a }"));
    editor.setReadOnly(true);
    QTextCursor c = editor.textCursor();
    c.setPosition(0);
    editor.setTextCursor(c);
    // The cursor already stands at 0 after setPlainText, so this is the move that really changes
    // its position. It ends just after a closing brace, where a writable editor would highlight
    // both the line and the pair.
    c.setPosition(5);
    editor.setTextCursor(c);
    QVERIFY(editor.extraSelections().isEmpty());
}

void tst_JSEdit::sidebarReservesDigitsForTheLineCount_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("digits");
    // One column more than the digits of lines - 1: 10 lines give 9, one digit, so 2 columns; 11
    // lines give 10, two digits, so 3.
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("10") << 10 << 2;
    QTest::newRow("11") << 11 << 3;
    QTest::newRow("100") << 100 << 3;
    QTest::newRow("101") << 101 << 4;
}

void tst_JSEdit::sidebarReservesDigitsForTheLineCount()
{
    QFETCH(int, lines);
    QFETCH(int, digits);
    JSEdit editor;
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("x");
    editor.setPlainText(text.join(QLatin1Char('\n')));
    const QFontMetrics metrics(editor.font());
    const int w = metrics.horizontalAdvance(QLatin1Char('w'));
    // The fold column is as wide as a line is high, but never narrower than one "w". With w = 8
    // and a line spacing of 16, 11 lines need 3 * 8 + 16 = 40 pixels.
    const int fold = std::max(w, metrics.lineSpacing());

    editor.updateSidebar();
    QCOMPARE(editor.sidebar()->width(), digits * w + fold);
    // From here on updateSidebar is not called again: the setters themselves must bring the width
    // up to date.
    editor.setCodeFoldingEnabled(false);
    QCOMPARE(editor.sidebar()->width(), digits * w);
    QCOMPARE(editor.sidebar()->foldColumnWidth, 0);
    editor.setCodeFoldingEnabled(true);
    editor.setLineNumbersVisible(false);
    QCOMPARE(editor.sidebar()->width(), fold);
    editor.setCodeFoldingEnabled(false);
    QVERIFY(editor.sidebar()->isHidden());
    // With both columns off, the sidebar must also give back its margin, so the text area starts
    // right at the frame.
    QCOMPARE(editor.viewport()->x(), editor.frameWidth());
}

void tst_JSEdit::ctrlWheelZooms_data()
{
    QTest::addColumn<int>("size"); // -1: a pixel-sized font
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");

    QTest::newRow("up") << 20 << 120 << int(Qt::ControlModifier) << 23;
    QTest::newRow("down") << 20 << -120 << int(Qt::ControlModifier) << 17;
    // The step is not proportional to the delta: 40 adds 2 points, 120 only 3, and 19 none.
    QTest::newRow("small step") << 20 << 40 << int(Qt::ControlModifier) << 22;
    QTest::newRow("too small to count") << 20 << 19 << int(Qt::ControlModifier) << 20;
    // 39 + 3 would be 42 and is cut to 40; in the next row 11 - 3 would be 8 and is raised to 10.
    QTest::newRow("at most 40") << 39 << 120 << int(Qt::ControlModifier) << 40;
    QTest::newRow("at least 10") << 11 << -120 << int(Qt::ControlModifier) << 10;
    // A font sized in pixels reports a point size of -1, so a step up still lands below the lower
    // limit and ends at 10.
    QTest::newRow("pixel font") << -1 << 120 << int(Qt::ControlModifier) << 10;
    QTest::newRow("without Ctrl") << 20 << 120 << int(Qt::NoModifier) << 20;
    QTest::newRow("Ctrl with Shift") << 20 << 120 << int(Qt::ControlModifier | Qt::ShiftModifier) << 20;
}

void tst_JSEdit::ctrlWheelZooms()
{
    QFETCH(int, size);
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    JSEdit editor;
    QFont font = editor.font();
    if (size < 0)
        font.setPixelSize(14);
    else
        font.setPointSize(size);
    editor.setFont(font);
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    // Wheel events of a scroll area arrive at its viewport, not at the editor itself. sendEvent
    // delivers at once, so the font can be compared on the next line.
    QApplication::sendEvent(editor.viewport(), &event);
    QCOMPARE(editor.font().pointSize(), size < 0 && expected != 10 ? -1 : expected);
}

void tst_JSEdit::colorRolesReachTheirTargets()
{
    JSEdit editor;
    editor.setPlainText(QStringLiteral("42"));
    const QColor color(1, 2, 3);
    editor.setColor(Background, color);
    // Looks at the Inactive group, and the Text check below at Disabled, because a colour set for
    // the active group alone would change when the editor loses focus or is disabled.
    QCOMPARE(editor.palette().color(QPalette::Inactive, QPalette::Base), color);
    QCOMPARE(editor.sidebar()->columnColor, color);
    editor.setColor(Normal, color);
    QCOMPARE(editor.palette().color(QPalette::Disabled, QPalette::Text), color);
    editor.setColor(Sidebar, color);
    QCOMPARE(editor.sidebar()->backgroundColor, color);
    editor.setColor(LineNumber, color);
    QCOMPARE(editor.sidebar()->numberColor, color);
    editor.setColor(FoldIndicator, color);
    QCOMPARE(editor.sidebar()->arrowColor, color);
    editor.setColor(Cursor, color);
    QCOMPARE(editor.extraSelections().first().format.background().color(), color);
    editor.setColor(Number, color);
    QCOMPARE(editor.highlighter()->color(Number), color);
    // The text "42" is a single number token, so its first format range shows that the new colour
    // reached the painted text and not just the highlighter's table.
    QCOMPARE(editor.document()->firstBlock().layout()->formats().first().format.foreground().color(), color);
}

QTEST_MAIN(tst_JSEdit)
#include "tst_jsedit.moc"
