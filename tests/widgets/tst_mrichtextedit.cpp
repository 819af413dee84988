/*
 * Drives a whole editor widget the way a user would: HTML goes in through setText, the cursor is
 * placed in a word, a toolbar button is clicked or a slot is invoked by name, and the outcome is
 * read from the formats in the document, the button states and toHtml. init builds a new editor
 * for each test and m_edit points at the text area inside it, so both pointers hold only until
 * cleanup. Dialogs are answered by DialogAnswerer, whose answers have to be queued before the
 * click that opens the dialog. The helpers that look up formats work on fragments, which are runs
 * of text with one format.
 */
#include "database/msettings.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mrichtextedit.h"
#include "widgets/mtextedit.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QTimer>
#include <QToolButton>

namespace {

// One run of equally formatted text. Both members are values, so a Fragment stays as it was when
// the document is edited later.
struct Fragment
{
    QString text;
    QTextCharFormat format;
};

// Walks the blocks in document order and the fragments within each block. An empty paragraph has
// no fragments and so adds nothing to the list.
QList<Fragment> fragments(const QTextDocument *document)
{
    QList<Fragment> found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            found << Fragment { it.fragment().text(), it.fragment().charFormat() };
    }
    return found;
}

// Gives the format of the first fragment that holds the whole of text. The text has to lie within
// one fragment: when a format change splits it, no fragment matches and a default format comes
// back, with no link and a point size of 0. Finding a longer text therefore also shows that it is
// formatted alike throughout.
QTextCharFormat formatOf(const QTextDocument *document, const QString &text)
{
    for (const Fragment &f : fragments(document)) {
        if (f.text.contains(text))
            return f.format;
    }
    return QTextCharFormat();
}

} // namespace

class tst_MRichTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // A default size apart from every heading size, as on the desktop.
        QFont font = QApplication::font();
        font.setPointSize(10);
        QApplication::setFont(font);
    }
    void init()
    {
        // Runs before each test function and before each row of a data-driven one, so no row sees
        // the text or button states of the row before.
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
        m_editor = new MRichTextEdit;
        // The text area is found by its object name and belongs to the editor, so deleting
        // m_editor deletes it as well.
        m_edit = m_editor->findChild<MTextEdit *>(QStringLiteral("f_textedit"));
    }
    void cleanup()
    {
        delete m_editor;
        DialogAnswerer::stopAnswering();
    }

    void startsInItsInitialState();
    void setTextChoosesHtmlOrPlain();
    void backgroundColourIsMergedIntoSelection();
    void cancelledColourDialogChangesNothing();
    void linkDialogMakesAndKeepsLinks();
    void paragraphStyles_data();
    void paragraphStyles();
    void toolBarFollowsFontAtCursor();
    void listsAndIndentation();
    void listButtonsFollowTheCursor();
    void removeCharacterFormatting();
    void removeAllFormattingLeavesImagePlaceholder();
    void insertImageFromChosenFile();
    void documentSourceIsAppliedWhenClosed();

private:
    QToolButton *button(const char *name) { return m_editor->findChild<QToolButton *>(QLatin1String(name)); }
    QComboBox *combo(const char *name) { return m_editor->findChild<QComboBox *>(QLatin1String(name)); }
    // textCursor() returns a copy, so the selection takes effect only once the cursor is handed
    // back with setTextCursor.
    void selectAll()
    {
        QTextCursor cursor = m_edit->textCursor();
        cursor.select(QTextCursor::Document);
        m_edit->setTextCursor(cursor);
    }
    // Puts the cursor one character into the first occurrence of word, with nothing selected. In
    // "see here now" the word "here" starts at position 4 and the cursor goes to 5. A cursor
    // reports the format of the character before it, so at 4 it would give that of the space
    // instead of the word.
    void putCursorIn(const QString &word)
    {
        QTextCursor cursor = m_edit->document()->find(word);
        QVERIFY(!cursor.isNull());
        cursor.setPosition(cursor.selectionStart() + 1);
        m_edit->setTextCursor(cursor);
    }

    MRichTextEdit *m_editor = nullptr;
    MTextEdit *m_edit = nullptr;
};

void tst_MRichTextEdit::startsInItsInitialState()
{
    QCOMPARE(combo("f_paragraph")->count(), 6);
    QCOMPARE(combo("f_paragraph")->currentText(), QStringLiteral("Standard"));
    QCOMPARE(combo("f_paragraph")->itemText(5), QStringLiteral("Monospace"));
    // The application font was set to 10 points in initTestCase, so an untouched editor shows that
    // size.
    QCOMPARE(combo("f_fontsize")->currentText(), QString::number(QApplication::font().pointSize()));
    // The name is passed as the message, so a failure tells which of the four buttons was enabled.
    for (const char *name : { "f_undo", "f_redo", "f_cut", "f_copy" })
        QVERIFY2(!button(name)->isEnabled(), name);
    QVERIFY(button("f_paste")->isEnabled());
    QVERIFY(!button("f_link")->isChecked());
    // Tab has to move on to the next widget and not insert a tab character into the text.
    QVERIFY(m_edit->tabChangesFocus());
    QCOMPARE(m_edit->tabStopDistance(), 40.0);
    // With ClickFocus the button can't be reached with the Tab key, which keeps the formatting
    // buttons out of the Tab order; the image button follows a different policy.
    QCOMPARE(button("f_bold")->focusPolicy(), Qt::ClickFocus);
    QVERIFY(button("f_image")->focusPolicy() != Qt::ClickFocus);

    const QList<QAction *> actions = button("f_menu")->menu()->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Remove all formatting"));
    QCOMPARE(actions.at(1)->shortcut(), QKeySequence(QStringLiteral("CTRL+M")));
    QCOMPARE(actions.at(2)->text(), QStringLiteral("Edit document source"));
    // Qt matches the shortcut of an action through the widgets it was added to, so the action has
    // to belong to the text area and not just to the menu.
    QVERIFY(m_edit->actions().contains(actions.at(2)));

    m_edit->insertPlainText(QStringLiteral("typed"));
    QVERIFY(button("f_undo")->isEnabled());

    // Paste follows whether the clipboard holds text.
    auto *image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    // The clipboard takes ownership of the mime data, so the test must not delete it. The data
    // holds a picture and no text, which switches Paste off.
    QApplication::clipboard()->setMimeData(image);
    QVERIFY(!button("f_paste")->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("words"));
    QVERIFY(button("f_paste")->isEnabled());
}

void tst_MRichTextEdit::setTextChoosesHtmlOrPlain()
{
    m_editor->setText(QStringLiteral("<b>bold</b>"));
    QCOMPARE(m_edit->toPlainText(), QStringLiteral("bold"));
    // The leading space makes the difference: this string is taken as plain text and its tags
    // appear as typed characters.
    m_editor->setText(QStringLiteral(" <b>tags</b>"));
    QCOMPARE(m_edit->toPlainText(), QStringLiteral(" <b>tags</b>"));
    m_editor->setText(QString());
    QVERIFY(m_edit->document()->isEmpty());
}

// Each of the four words carries a different property, so a colour that replaced the format
// instead of being merged into it would lose at least one of them.
void tst_MRichTextEdit::backgroundColourIsMergedIntoSelection()
{
    m_editor->setText(QStringLiteral("<p><b>bold</b> <i>slanted</i> <a href=\"http://example.org/\">link</a> "
                                     "<span style=\"font-size:20pt\">big</span></p>"));
    selectAll();
    // The answer is queued first because the dialog opens and is answered while click() is still
    // running.
    DialogAnswerer::answerColor(QColor(QStringLiteral("#ffcc00")));
    button("f_bgcolor")->click();

    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Color);
    // The spaces between the words are fragments of their own and have to be coloured too.
    for (const Fragment &f : fragments(m_edit->document()))
        QCOMPARE(f.format.background().color(), QColor(QStringLiteral("#ffcc00")));
    const QTextDocument *doc = m_edit->document();
    QCOMPARE(formatOf(doc, QStringLiteral("bold")).fontWeight(), int(QFont::Bold));
    QVERIFY(formatOf(doc, QStringLiteral("slanted")).fontItalic());
    QCOMPARE(formatOf(doc, QStringLiteral("link")).anchorHref(), QStringLiteral("http://example.org/"));
    QCOMPARE(formatOf(doc, QStringLiteral("big")).fontPointSize(), 20.0);
    QVERIFY(m_editor->toHtml().contains(QStringLiteral("background-color:#ffcc00")));
}

void tst_MRichTextEdit::cancelledColourDialogChangesNothing()
{
    m_editor->setText(
        QStringLiteral("<p><span style=\"background-color:#00ff00;\"><b>marked</b></span> text</p>"));
    const QString before = m_edit->toHtml();
    putCursorIn(QStringLiteral("marked"));
    DialogAnswerer::answerColor(QColor()); // cancel
    button("f_bgcolor")->click();
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    // The dialog has to start from the background colour at the cursor, not from a default.
    QCOMPARE(DialogAnswerer::questions().first().initial.value<QColor>(), QColor(QStringLiteral("#00ff00")));
    // The HTML of the whole document is compared, so a changed format shows up as well as changed
    // text.
    QCOMPARE(m_edit->toHtml(), before);
}

void tst_MRichTextEdit::linkDialogMakesAndKeepsLinks()
{
    m_editor->setText(QStringLiteral("<p>see <b>here</b> now</p>"));
    // Nothing is selected here, so the link has to spread over the word around the cursor and no
    // further: "see" is checked below to have stayed plain.
    putCursorIn(QStringLiteral("here"));

    DialogAnswerer::answerText(QStringLiteral("http://example.org/here"));
    button("f_link")->click();
    // format is a copy of what the document holds now; it has to be fetched again after the next
    // change.
    QTextCharFormat format = formatOf(m_edit->document(), QStringLiteral("here"));
    QVERIFY(format.isAnchor());
    QCOMPARE(format.anchorHref(), QStringLiteral("http://example.org/here"));
    QVERIFY(format.fontUnderline());
    // The word was bold before it became a link, so the link format has to be merged in.
    QCOMPARE(format.fontWeight(), int(QFont::Bold));
    QCOMPARE(DialogAnswerer::questions().last().title, QStringLiteral("Create a link"));
    QVERIFY(formatOf(m_edit->document(), QStringLiteral("see")).anchorHref().isEmpty());

    // On the link the button is on; clicking switches it off and unlinks,
    // unless the dialog that a click on an unlinked word opens is cancelled.
    putCursorIn(QStringLiteral("here"));
    QVERIFY(button("f_link")->isChecked());
    putCursorIn(QStringLiteral("now"));
    QVERIFY(!button("f_link")->isChecked());
    const QString before = m_edit->toHtml();
    DialogAnswerer::cancelText();
    // The click itself turns the checkable button on before the cancel is known, so the editor has
    // to turn it off again.
    button("f_link")->click();
    QCOMPARE(m_edit->toHtml(), before);
    QVERIFY(!button("f_link")->isChecked());

    putCursorIn(QStringLiteral("here"));
    // No answer is queued for this click, because removing a link asks nothing.
    button("f_link")->click();
    format = formatOf(m_edit->document(), QStringLiteral("here"));
    QVERIFY(!format.isAnchor());
    // The address is not part of the visible text, so it could appear in the HTML only through a
    // link that was left behind.
    QVERIFY(!m_editor->toHtml().contains(QStringLiteral("example.org/here")));
    // Two answers were queued, the address and the cancel, and the first two clicks used them up.
    QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
}

// The index counts the entries of the paragraph box from 0. A size of 0.0 means that the text
// stores no point size of its own, which is what fontPointSize() returns in that case.
void tst_MRichTextEdit::paragraphStyles_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");

    QTest::newRow("heading 1") << 1 << 18.0 << true << false;
    QTest::newRow("heading 2") << 2 << 16.0 << true << true;
    QTest::newRow("heading 3") << 3 << 14.0 << true << false;
    QTest::newRow("heading 4") << 4 << 12.0 << true << true;
    QTest::newRow("standard") << 0 << 0.0 << false << false;
    // The box has six entries, 0 to 5, so 9 lies outside it and has to fall back to the result of
    // index 0.
    QTest::newRow("beyond the list acts like standard") << 9 << 0.0 << false << false;
}

// The text starts out red and bold, so each row also shows that the old formatting is cleared
// before the style is applied: the standard row has to end up not bold, and the colour has to go
// in every row.
void tst_MRichTextEdit::paragraphStyles()
{
    QFETCH(int, index);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(bool, italic);

    m_editor->setText(
        QStringLiteral("<p><span style=\"color:#ff0000; font-weight:600;\">red bold</span></p>"));
    putCursorIn(QStringLiteral("bold"));
    // The slot is called by name through the meta-object system, which works whatever its access
    // level is. Editor and test share a thread, so it has finished when the call returns.
    QMetaObject::invokeMethod(m_editor, "textStyle", Q_ARG(int, index));

    // The cursor was only in "bold", yet both words are looked up as one fragment: the style has
    // to reach the whole paragraph.
    const QTextCharFormat format = formatOf(m_edit->document(), QStringLiteral("red bold"));
    QCOMPARE(format.fontPointSize(), size);
    QCOMPARE(format.fontWeight() > QFont::Normal, bold);
    QCOMPARE(format.fontItalic(), italic);
    QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
    // A heading here is nothing but character formatting. The block keeps heading level 0 and so
    // is not a real HTML heading.
    QCOMPARE(m_edit->document()->begin().blockFormat().headingLevel(), 0);
}

void tst_MRichTextEdit::toolBarFollowsFontAtCursor()
{
    m_editor->setText(QStringLiteral("<p>first second</p>"));
    putCursorIn(QStringLiteral("first"));
    QComboBox *sizes = combo("f_fontsize");
    const int eighteen = sizes->findText(QStringLiteral("18"));
    QVERIFY(eighteen >= 0);
    sizes->setCurrentIndex(eighteen);
    // QComboBox emits textActivated only when the user picks an entry, so setCurrentIndex alone
    // would leave the text unchanged and the test has to emit the signal itself.
    emit sizes->textActivated(QStringLiteral("18"));
    QCOMPARE(formatOf(m_edit->document(), QStringLiteral("first")).fontPointSize(), 18.0);
    // 18 points is the size of heading 1, and the size alone is enough for the box to show that
    // name although the word is not bold.
    QCOMPARE(combo("f_paragraph")->currentText(), QStringLiteral("Heading 1"));

    // A negative size and a text that is no number have to be ignored, which leaves the 18 points
    // in place.
    emit sizes->textActivated(QStringLiteral("-3"));
    emit sizes->textActivated(QStringLiteral("big"));
    QCOMPARE(formatOf(m_edit->document(), QStringLiteral("first")).fontPointSize(), 18.0);

    putCursorIn(QStringLiteral("second"));
    // No heading has 9 points, so the paragraph box has to go back to its first entry.
    emit sizes->textActivated(QStringLiteral("9"));
    QCOMPARE(combo("f_paragraph")->currentText(), QStringLiteral("Standard"));
    QCOMPARE(sizes->currentText(), QStringLiteral("9"));

    QMetaObject::invokeMethod(m_editor, "textStyle", Q_ARG(int, 5));
    // Leaving the word and coming back makes the toolbar read the format at the cursor again, so
    // the name checked next comes from the text and not from the call just made.
    putCursorIn(QStringLiteral("first"));
    putCursorIn(QStringLiteral("second"));
    QCOMPARE(combo("f_paragraph")->currentText(), QStringLiteral("Monospace"));

    // With nothing selected the click makes only the word at the cursor bold; "first" in the same
    // paragraph is checked to be unaffected.
    button("f_bold")->click();
    QCOMPARE(formatOf(m_edit->document(), QStringLiteral("second")).fontWeight(), int(QFont::Bold));
    putCursorIn(QStringLiteral("first"));
    QVERIFY(!button("f_bold")->isChecked());
    putCursorIn(QStringLiteral("second"));
    QVERIFY(button("f_bold")->isChecked());
}

void tst_MRichTextEdit::listsAndIndentation()
{
    m_editor->setText(QStringLiteral("<ol><li>one</li><li>two</li></ol>"));
    putCursorIn(QStringLiteral("one"));
    QVERIFY(button("f_list_ordered")->isChecked());

    // Changing the list type takes just the current item out of the ordered list and puts it in a
    // bullet list; the other item stays where it was.
    button("f_list_bullet")->click();
    QVERIFY(!button("f_list_ordered")->isChecked());
    QTextList *list = m_edit->textCursor().currentList();
    QVERIFY(list);
    QCOMPARE(list->format().style(), QTextListFormat::ListDisc);

    m_edit->document()->begin().next(); // "two" is still in the ordered list
    // Block numbers count from 0, so block 1 is the second item.
    QCOMPARE(
        m_edit->document()->findBlockByNumber(1).textList()->format().style(), QTextListFormat::ListDecimal);

    // Off: a plain block that keeps its indent.
    QMetaObject::invokeMethod(m_editor, "increaseIndentation");
    // Read after the indentation and before the list is switched off, so the comparison covers
    // just the effect of that click.
    const int indent = m_edit->textCursor().blockFormat().indent();
    button("f_list_bullet")->click();
    QVERIFY(!m_edit->textCursor().currentList());
    QCOMPARE(m_edit->textCursor().blockFormat().indent(), indent);

    m_editor->setText(QStringLiteral("plain"));
    // The indent stops at 0. From there the steps give 0, then 1, 2 and back to 1.
    QMetaObject::invokeMethod(m_editor, "decreaseIndentation");
    QCOMPARE(m_edit->textCursor().blockFormat().indent(), 0);
    QMetaObject::invokeMethod(m_editor, "increaseIndentation");
    QMetaObject::invokeMethod(m_editor, "increaseIndentation");
    QMetaObject::invokeMethod(m_editor, "decreaseIndentation");
    QCOMPARE(m_edit->textCursor().blockFormat().indent(), 1);
}

// Goes from a list to plain text and back, then straight from a bullet list into an ordered one,
// where one button has to go off as the other comes on.
void tst_MRichTextEdit::listButtonsFollowTheCursor()
{
    m_editor->setText(
        QStringLiteral("<ul><li>alpha</li></ul><p>between</p><ul><li>beta</li></ul><ol><li>gamma</li></ol>"));
    putCursorIn(QStringLiteral("alpha"));
    QVERIFY(button("f_list_bullet")->isChecked());
    putCursorIn(QStringLiteral("between"));
    QVERIFY(!button("f_list_bullet")->isChecked());
    putCursorIn(QStringLiteral("beta"));
    QVERIFY(button("f_list_bullet")->isChecked());
    putCursorIn(QStringLiteral("gamma"));
    QVERIFY(button("f_list_ordered")->isChecked());
    QVERIFY(!button("f_list_bullet")->isChecked());
}

void tst_MRichTextEdit::removeCharacterFormatting()
{
    m_editor->setText(
        QStringLiteral("<p><span style=\"background-color:#00ff00; font-weight:600; "
                       "font-style:italic; text-decoration: underline;\">loud</span> quiet</p>"));
    putCursorIn(QStringLiteral("loud"));
    QVERIFY(button("f_bold")->isChecked());
    QMetaObject::invokeMethod(m_editor, "textRemoveFormat");

    const QTextCharFormat format = formatOf(m_edit->document(), QStringLiteral("loud"));
    QCOMPARE(format.fontWeight(), int(QFont::Normal));
    QVERIFY(!format.fontItalic());
    QVERIFY(!format.fontUnderline());
    // Clearing the format leaves an explicit size of 9 points, not the 10 of the application font,
    // and the size box has to show it.
    QCOMPARE(format.fontPointSize(), 9.0);
    // The background has to be gone altogether; painting it white would still leave a brush and a
    // colour in the HTML.
    QCOMPARE(format.background().style(), Qt::NoBrush);
    QVERIFY(!m_editor->toHtml().contains(QStringLiteral("background-color")));
    // The cursor has not moved since the button was seen on, so the toolbar has to be refreshed by
    // the removal itself.
    QVERIFY(!button("f_bold")->isChecked());
    QCOMPARE(combo("f_fontsize")->currentText(), QStringLiteral("9"));
}

void tst_MRichTextEdit::removeAllFormattingLeavesImagePlaceholder()
{
    m_editor->setText(
        QStringLiteral("<p><b>bold</b> <a href=\"http://x.example/\">link</a></p><ul><li>item</li></ul>"));
    QTextCursor cursor = m_edit->textCursor();
    // The picture goes in at the cursor, so it has to stand at the very end to come after "item".
    cursor.movePosition(QTextCursor::End);
    m_edit->setTextCursor(cursor);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    m_edit->embedImage(image, QStringLiteral("PNG"));

    QMetaObject::invokeMethod(m_editor, "textRemoveAllFormat");
    const QString plain = m_edit->toPlainText();
    QCOMPARE(plain.count(QChar(QChar::ObjectReplacementCharacter)), 1);
    // Qt holds a picture as one object replacement character in the text. That character survives
    // as ordinary text when the image format is removed, which is why the HTML has no image tag
    // while the plain text is one character longer. Blocks are joined by a line feed.
    QCOMPARE(plain, QStringLiteral("bold link\nitem") + QChar(QChar::ObjectReplacementCharacter));
    const QString html = m_editor->toHtml();
    QVERIFY2(!html.contains(QStringLiteral("<img")), qPrintable(html));
    QVERIFY(!html.contains(QStringLiteral("<a ")));
    QVERIFY(!html.contains(QStringLiteral("<li")));
}

void tst_MRichTextEdit::insertImageFromChosenFile()
{
    QTemporaryDir dir;
    // The file dialog takes its starting folder from this setting, as the check of the first
    // question below shows.
    MSettings::instance()->setValue(QStringLiteral("general/filedialog-path"), dir.path());
    const QString pngFile = dir.filePath(QStringLiteral("picture.png"));
    QImage image(12, 6, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(pngFile, "PNG"));
    // The name ends in .png but the content is text, so the editor has to find out by reading the
    // file.
    const QString notAnImage = dir.filePath(QStringLiteral("notes.png"));
    QFile file(notAnImage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("just text");
    file.close();

    // The answers are used in the order they were queued, one for each of the three clicks; only
    // the last one may insert a picture.
    DialogAnswerer::answerFile(QString()); // cancelled
    DialogAnswerer::answerFile(notAnImage); // not readable as a picture
    DialogAnswerer::answerFile(pngFile);
    for (int i = 0; i < 3; ++i)
        button("f_image")->click();

    QCOMPARE(DialogAnswerer::questions().size(), 3);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Select an image"));
    QCOMPARE(DialogAnswerer::questions().first().initial.toString(), dir.path());
    const QString html = m_editor->toHtml();
    QCOMPARE(html.count(QStringLiteral("<img")), 1);
    // The picture itself is stored in the HTML, still as PNG, so the document does not depend on
    // the temporary file, which is deleted together with dir.
    QVERIFY(html.contains(QStringLiteral(".PNG;base64,")));
    QVERIFY(html.contains(QStringLiteral("width=\"12\" height=\"6\"")));
}

void tst_MRichTextEdit::documentSourceIsAppliedWhenClosed()
{
    m_editor->setText(QStringLiteral("<p>before</p>"));
    QString shown;
    // textSource blocks until its dialog is closed, so the code that works the dialog is scheduled
    // first and runs in the dialog's own event loop. The reference to shown holds because the test
    // function is still waiting at that point.
    QTimer::singleShot(0, m_editor, [&]() {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Document source"));
        auto *source = dialog->findChild<QPlainTextEdit *>();
        shown = source->toPlainText();
        source->setPlainText(QStringLiteral("<p>after <b>edit</b></p>"));
        // Merely closing the window has to apply the edited source; no button is pressed for it.
        dialog->close();
    });
    QMetaObject::invokeMethod(m_editor, "textSource");
    QVERIFY(shown.contains(QStringLiteral("before")));
    QCOMPARE(m_edit->toPlainText(), QStringLiteral("after edit"));
    // The dialog must not stay behind as a child of the editor, or one more would pile up with
    // each use.
    QVERIFY(!m_editor->findChild<QDialog *>());
}

// Generates main() with a QApplication. The .moc file has to be included below because the class
// with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(tst_MRichTextEdit)
#include "tst_mrichtextedit.moc"
