/*
 * Edits rich text in a text edit with a toolbar and gives it back as HTML. Toolbar slots build a
 * format and apply it at the cursor; the text edit's signals carry the format at the cursor back
 * to the buttons through showFontState, showListState and showBackgroundColor. setText chooses
 * between HTML and plain text, and both setters load a bounded form, keeping the full text in
 * m_boundedFrom when bounding took effect. toHtml returns that kept text while the document is
 * unmodified, and otherwise the editor's HTML with bare addresses turned into links by linkify.
 */
#include "widgets/mrichtextedit.h"

#include "database/msettings.h"
#include "ui_mrichtextedit.h"
#include "widgets/dialoganswerer.h"
#include "widgets/safetextdocument.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextList>

namespace {

// Plain text as the HTML that shows it: each line a paragraph, as
// setPlainText() makes them.
QString plainAsHtml(const QString &text)
{
    QString html;
    // Empty parts are kept, so "a\n\nb" gives a paragraph, an empty paragraph and a paragraph, and
    // a final line break adds an empty one. Escaping keeps a literal '<' visible as text, and
    // pre-wrap keeps runs of spaces.
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (const QStringRef &line : lines) {
        if (line.isEmpty())
            html += QLatin1String("<p style=\"-qt-paragraph-type:empty;\"><br/></p>");
        else
            html += QLatin1String("<p style=\"white-space: pre-wrap;\">") + line.toString().toHtmlEscaped()
                + QLatin1String("</p>");
    }
    return html;
}

} // namespace

MRichTextEdit::MRichTextEdit(QWidget *parent) : QWidget(parent), ui(new Ui::MRichTextEdit)
{
    ui->setupUi(this);
    ui->f_textedit->setTabStopDistance(40);
    connect(ui->f_textedit, &QTextEdit::currentCharFormatChanged, this,
        &MRichTextEdit::slotCurrentCharFormatChanged);
    connect(
        ui->f_textedit, &QTextEdit::cursorPositionChanged, this, &MRichTextEdit::slotCursorPositionChanged);

    // Both combo boxes are still empty here, so only the buttons follow.
    showFontState(ui->f_textedit->font());
    showBackgroundColor(ui->f_textedit->textColor());

    // The position in the combo box is used directly as the style number in textStyle() and
    // showFontState(), so this order must match the enumerators used there.
    m_paragraphItems << tr("Standard") << tr("Heading 1") << tr("Heading 2") << tr("Heading 3")
                     << tr("Heading 4") << tr("Monospace");
    ui->f_paragraph->addItems(m_paragraphItems);
    // activated comes only from a choice by the user. showFontState() can therefore set the index
    // as the cursor moves without reformatting the text.
    connect(ui->f_paragraph, QOverload<int>::of(&QComboBox::activated), this, &MRichTextEdit::textStyle);

    ui->f_undo->setShortcut(QKeySequence::Undo);
    ui->f_redo->setShortcut(QKeySequence::Redo);
    ui->f_cut->setShortcut(QKeySequence::Cut);
    ui->f_copy->setShortcut(QKeySequence::Copy);
    ui->f_paste->setShortcut(QKeySequence::Paste);
    ui->f_link->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_L));
    ui->f_bold->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_B));
    ui->f_italic->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_I));
    ui->f_underline->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_U));
    ui->f_list_bullet->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Minus));
    ui->f_list_ordered->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Equal));
    ui->f_indent_dec->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Comma));
    ui->f_indent_inc->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Period));

    QTextDocument *document = ui->f_textedit->document();
    connect(document, &QTextDocument::undoAvailable, ui->f_undo, &QWidget::setEnabled);
    connect(document, &QTextDocument::redoAvailable, ui->f_redo, &QWidget::setEnabled);
    // The two signals report changes only, so the state at the start is read once by hand. The
    // connections belong to this document object; the setters clear it and do not replace it.
    ui->f_undo->setEnabled(document->isUndoAvailable());
    ui->f_redo->setEnabled(document->isRedoAvailable());
    connect(ui->f_undo, &QToolButton::clicked, ui->f_textedit, &QTextEdit::undo);
    connect(ui->f_redo, &QToolButton::clicked, ui->f_textedit, &QTextEdit::redo);

    // copyAvailable comes when a selection appears or goes, and there is none yet.
    ui->f_cut->setEnabled(false);
    ui->f_copy->setEnabled(false);
    connect(ui->f_cut, &QToolButton::clicked, ui->f_textedit, &QTextEdit::cut);
    connect(ui->f_copy, &QToolButton::clicked, ui->f_textedit, &QTextEdit::copy);
    connect(ui->f_paste, &QToolButton::clicked, ui->f_textedit, &QTextEdit::paste);
    connect(ui->f_textedit, &QTextEdit::copyAvailable, ui->f_cut, &QWidget::setEnabled);
    connect(ui->f_textedit, &QTextEdit::copyAvailable, ui->f_copy, &QWidget::setEnabled);
    connect(
        QApplication::clipboard(), &QClipboard::dataChanged, this, &MRichTextEdit::slotClipboardDataChanged);

    // These use clicked, which setChecked() does not emit, so updating the buttons from the cursor
    // does not run the slots.
    connect(ui->f_link, &QToolButton::clicked, this, &MRichTextEdit::textLink);
    connect(ui->f_bold, &QToolButton::clicked, this, &MRichTextEdit::textBold);
    connect(ui->f_italic, &QToolButton::clicked, this, &MRichTextEdit::textItalic);
    connect(ui->f_underline, &QToolButton::clicked, this, &MRichTextEdit::textUnderline);
    connect(ui->f_strikeout, &QToolButton::clicked, this, &MRichTextEdit::textStrikeout);
    connect(ui->f_list_bullet, &QToolButton::clicked, this, &MRichTextEdit::listBullet);
    connect(ui->f_list_ordered, &QToolButton::clicked, this, &MRichTextEdit::listOrdered);
    connect(ui->f_indent_inc, &QToolButton::clicked, this, &MRichTextEdit::increaseIndentation);
    connect(ui->f_indent_dec, &QToolButton::clicked, this, &MRichTextEdit::decreaseIndentation);
    connect(ui->f_fontsize, &QComboBox::textActivated, this, &MRichTextEdit::textSize);
    connect(ui->f_bgcolor, &QToolButton::clicked, this, &MRichTextEdit::textBgColor);
    connect(ui->f_image, &QToolButton::clicked, this, &MRichTextEdit::insertImage);

    auto *removeAllFormat = new QAction(tr("Remove all formatting"), this);
    connect(removeAllFormat, &QAction::triggered, this, &MRichTextEdit::textRemoveAllFormat);
    auto *removeFormat = new QAction(tr("Remove character formatting"), this);
    removeFormat->setShortcut(QKeySequence(QStringLiteral("CTRL+M")));
    connect(removeFormat, &QAction::triggered, this, &MRichTextEdit::textRemoveFormat);
    auto *source = new QAction(tr("Edit document source"), this);
    source->setShortcut(QKeySequence(QStringLiteral("CTRL+O")));
    connect(source, &QAction::triggered, this, &MRichTextEdit::textSource);

    auto *menu = new QMenu(this);
    // Adding the actions to the text edit as well ties their shortcuts to it, not just to a menu
    // that is usually closed.
    for (QAction *action : { removeAllFormat, removeFormat, source }) {
        menu->addAction(action);
        ui->f_textedit->addAction(action);
    }
    ui->f_menu->setMenu(menu);

    const QList<int> sizes = QFontDatabase::standardSizes();
    for (int size : sizes)
        ui->f_fontsize->addItem(QString::number(size));
    // findText() gives -1 for a size that is not a standard one, which leaves the box with nothing
    // chosen.
    ui->f_fontsize->setCurrentIndex(
        ui->f_fontsize->findText(QString::number(QApplication::font().pointSize())));

    // An invalid colour stands for no background and paints the icon in the window colour.
    showBackgroundColor(QColor());
}

MRichTextEdit::~MRichTextEdit()
{
    delete ui;
}

// The first character alone decides: "<p>Hi</p>" is loaded as HTML, while an empty text or one
// with a space before its first tag is loaded as plain text.
void MRichTextEdit::setText(const QString &text)
{
    if (!text.isEmpty() && text.at(0) == QLatin1Char('<'))
        setHtml(text);
    else
        setPlainText(text);
}

void MRichTextEdit::setPlainText(const QString &text)
{
    bool bounded = false;
    const QString shown = SafeTextDocument::boundedPlainText(text, &bounded);
    // The full text is kept only if bounding took effect. An empty m_boundedFrom tells toHtml() to
    // read the editor instead.
    m_boundedFrom = bounded ? text : QString();
    m_boundedPlain = bounded;
    // The pictures of the text before go with it.
    ui->f_textedit->document()->clear();
    ui->f_textedit->setPlainText(shown);
}

void MRichTextEdit::setHtml(const QString &text)
{
    bool bounded = false;
    const QString shown = SafeTextDocument::boundedHtml(text, &bounded);
    m_boundedFrom = bounded ? text : QString();
    // toHtml() may return the kept text as it is, since it is HTML already; kept plain text has to
    // be converted first.
    m_boundedPlain = false;
    ui->f_textedit->document()->clear();
    // Loading leaves the document marked as unmodified, and toHtml() relies on that to tell a
    // loaded text from an edited one.
    ui->f_textedit->setHtml(shown);
}

QTextCursor MRichTextEdit::textCursor() const
{
    return ui->f_textedit->textCursor();
}

void MRichTextEdit::setTextCursor(const QTextCursor &cursor)
{
    ui->f_textedit->setTextCursor(cursor);
}

void MRichTextEdit::focusInEvent(QFocusEvent *event)
{
    Q_UNUSED(event)
    ui->f_textedit->setFocus(Qt::TabFocusReason);
}

// Shared last step of the character slots. Merging changes only the properties that the format
// sets, so making a word bold leaves its italics and links alone. Without a selection the word
// under the cursor is changed. The second merge makes text typed next take the format too, and the
// focus goes back to the text because the toolbar may have taken it.
void MRichTextEdit::applyCharFormat(const QTextCharFormat &format)
{
    QTextCursor cursor = ui->f_textedit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    ui->f_textedit->mergeCurrentCharFormat(format);
    ui->f_textedit->setFocus(Qt::TabFocusReason);
}

void MRichTextEdit::textBold()
{
    QTextCharFormat format;
    // The button has already changed its state when clicked arrives, so isChecked() is the state
    // the user wants.
    format.setFontWeight(ui->f_bold->isChecked() ? QFont::Bold : QFont::Normal);
    applyCharFormat(format);
}

void MRichTextEdit::textItalic()
{
    QTextCharFormat format;
    format.setFontItalic(ui->f_italic->isChecked());
    applyCharFormat(format);
}

void MRichTextEdit::textUnderline()
{
    QTextCharFormat format;
    format.setFontUnderline(ui->f_underline->isChecked());
    applyCharFormat(format);
}

void MRichTextEdit::textStrikeout()
{
    QTextCharFormat format;
    format.setFontStrikeOut(ui->f_strikeout->isChecked());
    applyCharFormat(format);
}

void MRichTextEdit::textSize(const QString &points)
{
    const qreal size = points.toDouble();
    if (size > 0) {
        QTextCharFormat format;
        format.setFontPointSize(size);
        applyCharFormat(format);
    }
}

void MRichTextEdit::textLink(bool checked)
{
    QTextCharFormat format;
    if (checked) {
        bool ok = false;
        // The dialog starts with the target at the cursor, so an existing link can be edited.
        const QString target = DialogAnswerer::getText(this, tr("Create a link"), tr("Link URL:"),
            ui->f_textedit->currentCharFormat().anchorHref(), &ok);
        if (!ok) {
            // A cancelled dialog leaves the text as it was; the button goes
            // back to what the cursor stands on.
            ui->f_link->setChecked(ui->f_textedit->currentCharFormat().isAnchor());
            return;
        }
        format.setAnchor(true);
        format.setAnchorHref(target);
        format.setForeground(QApplication::palette().color(QPalette::Link));
        format.setFontUnderline(true);
    } else {
        // Each property of a link is set to its plain value rather than left out, because a merge
        // would keep whatever is missing here. Underlining goes as well, even if it was there
        // before the link.
        format.setAnchor(false);
        format.setAnchorHref(QString());
        format.setForeground(QApplication::palette().color(QPalette::Text));
        format.setFontUnderline(false);
    }
    applyCharFormat(format);
}

void MRichTextEdit::textStyle(int index)
{
    QTextCursor cursor = ui->f_textedit->textCursor();
    // Everything up to endEditBlock() becomes one step for undo, although the format is set twice.
    cursor.beginEditBlock();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::BlockUnderCursor);

    QTextCharFormat format;
    // Setting, unlike merging, replaces the old character format, so bold, sizes and links in the
    // paragraph go. Standard adds nothing to this empty format.
    cursor.setCharFormat(format);
    ui->f_textedit->setCurrentCharFormat(format);

    switch (index) {
    case Heading1:
        format.setFontPointSize(m_fontsizeH1);
        format.setFontWeight(QFont::Bold);
        break;
    case Heading2:
        format.setFontPointSize(m_fontsizeH2);
        format.setFontWeight(QFont::Bold);
        format.setFontItalic(true);
        break;
    case Heading3:
        format.setFontPointSize(m_fontsizeH3);
        format.setFontWeight(QFont::Bold);
        break;
    case Heading4:
        format.setFontPointSize(m_fontsizeH4);
        format.setFontWeight(QFont::Bold);
        format.setFontItalic(true);
        break;
    case Monospace:
        // Read after the wipe above, so it carries nothing over from the old formatting.
        format = cursor.charFormat();
        format.setFontFamily(QStringLiteral("Monospace"));
        format.setFontStyleHint(QFont::Monospace);
        format.setFontFixedPitch(true);
        break;
    default:
        break;
    }
    cursor.setCharFormat(format);
    ui->f_textedit->setCurrentCharFormat(format);
    cursor.endEditBlock();
}

// The colour is merged into the selection, so bold, italic, sizes and links
// stay; a cancelled dialog changes nothing.
void MRichTextEdit::textBgColor()
{
    const QColor color = DialogAnswerer::getColor(ui->f_textedit->textBackgroundColor(), this, QString());
    if (!color.isValid())
        return;
    QTextCursor cursor = ui->f_textedit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    QTextCharFormat format;
    format.setBackground(QBrush(color, Qt::SolidPattern));
    cursor.mergeCharFormat(format);
    ui->f_textedit->mergeCurrentCharFormat(format);
    showBackgroundColor(color);
}

void MRichTextEdit::listBullet(bool checked)
{
    // The two list buttons exclude each other. setChecked() does not emit clicked, so the other
    // slot does not run in turn.
    if (checked)
        ui->f_list_ordered->setChecked(false);
    applyList(checked, QTextListFormat::ListDisc);
}

void MRichTextEdit::listOrdered(bool checked)
{
    if (checked)
        ui->f_list_bullet->setChecked(false);
    applyList(checked, QTextListFormat::ListDecimal);
}

// Puts the selected paragraphs, or the current one, into a list of the given style, or takes them
// out of their list, as one undo step.
void MRichTextEdit::applyList(bool on, int style)
{
    QTextCursor cursor = ui->f_textedit->textCursor();
    cursor.beginEditBlock();
    if (on) {
        QTextListFormat listFormat;
        // Inside a list its format is the starting point, so a change from bullets to numbers
        // keeps the indentation and other list settings.
        if (QTextList *list = cursor.currentList())
            listFormat = list->format();
        listFormat.setStyle(QTextListFormat::Style(style));
        cursor.createList(listFormat);
    } else {
        // A new block format has no link to a list, so setting it takes the paragraph out. Only
        // the indent is carried over; other block settings such as alignment go back to their
        // defaults.
        QTextBlockFormat blockFormat;
        blockFormat.setIndent(cursor.blockFormat().indent());
        cursor.setBlockFormat(blockFormat);
    }
    cursor.endEditBlock();
}

void MRichTextEdit::increaseIndentation()
{
    changeIndentation(+1);
}

void MRichTextEdit::decreaseIndentation()
{
    changeIndentation(-1);
}

void MRichTextEdit::changeIndentation(int delta)
{
    QTextCursor cursor = ui->f_textedit->textCursor();
    cursor.beginEditBlock();
    QTextBlockFormat blockFormat = cursor.blockFormat();
    // The indent never drops below zero: from 0 a step of -1 changes nothing, and from 2 it gives
    // 1. The rest of the block format is a copy, so list membership stays.
    if (blockFormat.indent() + delta >= 0)
        blockFormat.setIndent(blockFormat.indent() + delta);
    cursor.setBlockFormat(blockFormat);
    cursor.endEditBlock();
}

void MRichTextEdit::slotCurrentCharFormatChanged(const QTextCharFormat &format)
{
    showFontState(format.font());
    // A missing or partly transparent background counts as none, and the icon then gets the window
    // colour.
    showBackgroundColor(format.background().isOpaque() ? format.background().color() : QColor());
    ui->f_link->setChecked(format.isAnchor());
}

void MRichTextEdit::showFontState(const QFont &font)
{
    // A size that is not in the box, or a font sized in pixels, whose point size is -1, leaves
    // nothing chosen.
    ui->f_fontsize->setCurrentIndex(ui->f_fontsize->findText(QString::number(font.pointSize())));

    // Weights between normal and bold press the button too.
    ui->f_bold->setChecked(font.weight() > QFont::Normal);
    ui->f_italic->setChecked(font.style() != QFont::StyleNormal);
    ui->f_underline->setChecked(font.underline());
    ui->f_strikeout->setChecked(font.strikeOut());

    // A heading is known by its point size alone, so ordinary text of the size m_fontsizeH2 shows
    // as Heading 2. The sizes are tested before the font, so monospaced text of a heading size
    // shows as that heading.
    int style = Standard;
    if (font.pointSize() == m_fontsizeH1)
        style = Heading1;
    else if (font.pointSize() == m_fontsizeH2)
        style = Heading2;
    else if (font.pointSize() == m_fontsizeH3)
        style = Heading3;
    else if (font.pointSize() == m_fontsizeH4)
        style = Heading4;
    else if (font.fixedPitch() && font.family() == QLatin1String("Monospace"))
        style = Monospace;
    if (ui->f_paragraph->count() > 0)
        ui->f_paragraph->setCurrentIndex(style);

    showListState(ui->f_textedit->textCursor().currentList());
}

void MRichTextEdit::showListState(QTextList *list)
{
    // Zero equals neither style, so both buttons go off outside a list. A list of another style,
    // such as circles, also leaves both off.
    const int style = list ? int(list->format().style()) : 0;
    ui->f_list_bullet->setChecked(style == QTextListFormat::ListDisc);
    ui->f_list_ordered->setChecked(style == QTextListFormat::ListDecimal);
}

void MRichTextEdit::showBackgroundColor(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color.isValid() ? color : QApplication::palette().color(QPalette::Window));
    ui->f_bgcolor->setIcon(QIcon(pixmap));
}

void MRichTextEdit::slotCursorPositionChanged()
{
    QTextList *list = ui->f_textedit->textCursor().currentList();
    // Moving within one list, or to another of the same style, needs no update. Leaving a list
    // gives a null pointer, which passes this test and switches the buttons off.
    if (m_lastBlockList
        && (list == m_lastBlockList || (list && list->format().style() == m_lastBlockList->format().style())))
        return;
    m_lastBlockList = list;
    showListState(list);
}

void MRichTextEdit::slotClipboardDataChanged()
{
    if (const QMimeData *data = QApplication::clipboard()->mimeData())
        ui->f_paste->setEnabled(data->hasText());
}

// Changes the toolbar only. setChecked() emits no clicked, so the text stays as it is until the
// caller changes it.
void MRichTextEdit::switchCharacterButtonsOff()
{
    ui->f_bold->setChecked(false);
    ui->f_underline->setChecked(false);
    ui->f_italic->setChecked(false);
    ui->f_strikeout->setChecked(false);
    const int nine = ui->f_fontsize->findText(QStringLiteral("9"));
    // If the list of sizes has no 9, it is written into the box as if typed.
    if (nine >= 0)
        ui->f_fontsize->setCurrentIndex(nine);
    else
        ui->f_fontsize->setEditText(QStringLiteral("9"));
}

void MRichTextEdit::textRemoveFormat()
{
    // The neutral values are set one by one because applyCharFormat() merges and keeps what is
    // missing here. That is why links, the font family and the text colour survive this action.
    QTextCharFormat format;
    format.setFontWeight(QFont::Normal);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    format.setFontItalic(false);
    format.setFontPointSize(9);
    // An empty brush, not a missing property: merging must take the
    // background away.
    format.setBackground(QBrush());
    switchCharacterButtonsOff();
    applyCharFormat(format);
}

void MRichTextEdit::textRemoveAllFormat()
{
    switchCharacterButtonsOff();
    // Plain text carries no lists, links, pictures or paragraph formats, which is how they are
    // removed. Loading it back also empties the undo history.
    const QString text = ui->f_textedit->toPlainText();
    // The text edit gives new plain text the format at its cursor, which may
    // be an image's or a link's; the plain text must take none.
    QTextCursor cursor = ui->f_textedit->textCursor();
    cursor.clearSelection();
    ui->f_textedit->setTextCursor(cursor);
    ui->f_textedit->setCurrentCharFormat(QTextCharFormat());
    ui->f_textedit->setPlainText(text);
}

void MRichTextEdit::textSource()
{
    QDialog *dialog = new QDialog(this);
    dialog->setWindowTitle(tr("Document source"));
    dialog->setMinimumWidth(400);
    dialog->setMinimumHeight(600);
    auto *source = new QPlainTextEdit(dialog);
    source->setObjectName(QStringLiteral("f_source"));
    source->setPlainText(ui->f_textedit->toHtml());
    auto *layout = new QGridLayout(dialog);
    layout->addWidget(source, 0, 0);

    // Read back from the field rather than taken from toHtml(), so a change the field makes on
    // loading does not count as an edit by the user.
    const QString before = source->toPlainText();
    // The result of the dialog is not used: however it is closed, the source in it is applied.
    dialog->exec();
    // An edited source is the text from now on; an unchanged one keeps
    // what was set.
    const QString bounded = m_boundedFrom;
    const bool plain = m_boundedPlain;
    const bool changed = source->toPlainText() != before;
    // setHtml() overwrites both bounded fields, which is why they were copied before this call and
    // are put back for an unchanged source.
    setHtml(source->toPlainText());
    if (!changed && !bounded.isEmpty()) {
        m_boundedFrom = bounded;
        m_boundedPlain = plain;
    }
    // As a child of this widget the dialog would otherwise stay until the editor itself is
    // destroyed, one more for each use.
    delete dialog;
}

void MRichTextEdit::insertImage()
{
    const QString folder = MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString();
    const QString file = DialogAnswerer::getOpenFileName(this, tr("Select an image"), folder,
        tr("JPEG (*.jpg);; GIF (*.gif);; PNG (*.png);; BMP (*.bmp);; All (*)"));
    // A cancelled dialog gives an empty name, and a file that cannot be read as a picture gives a
    // null image; both leave the text alone.
    if (file.isEmpty())
        return;
    const QImage image(file);
    if (image.isNull())
        return;
    // The format name comes from the file name, not from the content: "photo.jpg" gives "JPG".
    ui->f_textedit->embedImage(image, QFileInfo(file).suffix().toUpper());
}

QString MRichTextEdit::toHtml() const
{
    // A text that was bounded for display and not edited comes back in full, so opening and saving
    // it loses nothing. After the first edit the editor's content counts instead.
    if (!m_boundedFrom.isEmpty() && !ui->f_textedit->document()->isModified())
        return m_boundedPlain ? plainAsHtml(m_boundedFrom) : m_boundedFrom;
    return linkify(ui->f_textedit->toHtml());
}

namespace {

// A bare address or URL: at the start of a text run or after white space.
// The host of an address may have any number of labels.
const QRegularExpression &addressPattern()
{
    // Group 1 takes a mail address and group 2 a URL. The text is escaped HTML, so the URL must
    // stop before an escaped bracket or quote, while "&amp;" may be part of it. Being static, the
    // pattern is built once, on the first call.
    static const QRegularExpression re(
        QStringLiteral("(?:^|(?<=\\s))(?:"
                       "([a-zA-Z\\d]+@[a-zA-Z\\d](?:[a-zA-Z\\d-]*[a-zA-Z\\d])?(?:\\.[a-zA-Z\\d](?:[a-zA-Z\\d-"
                       "]*[a-zA-Z\\d])?)*\\.[a-zA-Z]+)"
                       "|((?:https?|ftp|file)://(?:(?!&lt;|&gt;|&quot;)[^\\s'\"<>])+))"));
    return re;
}

QString linkText(const QString &text)
{
    // Copies the text between matches unchanged and wraps each match: for "see X now" with X a URL
    // it adds "see ", the link, and after the loop " now". The matches are escaped already and go
    // into the attribute as they stand.
    QString out;
    int last = 0;
    QRegularExpressionMatchIterator it = addressPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        // A group that took no part in the match starts at -1, so this tells a mail address from a
        // URL.
        if (m.capturedStart(1) >= 0)
            out += QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(m.captured(1));
        else
            out += QStringLiteral("<a href=\"%1\">%1</a>").arg(m.captured(2));
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

// The element name of a tag ("a" for "<a href=...>" and "</a>"), lower case.
QString tagName(const QString &html, int start, int end, bool *closing)
{
    // start is at '<' and end at '>'. For "</A>" these are 0 and 3: the slash moves i to 2, the
    // scan stops at 3 and the name is "a". The slash also ends a name, so "<br/>" gives "br".
    int i = start + 1;
    *closing = i < end && html.at(i) == QLatin1Char('/');
    if (*closing)
        ++i;
    int j = i;
    while (
        j < end && !html.at(j).isSpace() && html.at(j) != QLatin1Char('>') && html.at(j) != QLatin1Char('/'))
        ++j;
    return html.mid(i, j - i).toLower();
}

} // namespace

// Only text outside anchors (and outside the head) is linked, so saving a
// text again and again never wraps a link in another link.
QString MRichTextEdit::linkify(const QString &html)
{
    // Walks the HTML as alternating tags and text runs, copying tags unchanged. For "a<b>c" it
    // takes the run at 0, the tag from 1 to 3 and the run at 4. anchors counts the open links and
    // inHead tells whether the walk is inside the head.
    QString out;
    out.reserve(html.size() + 64);
    int anchors = 0;
    bool inHead = false;
    int i = 0;
    const int n = html.size();
    while (i < n) {
        if (html.at(i) == QLatin1Char('<')) {
            const int end = html.indexOf(QLatin1Char('>'), i);
            // A '<' that is never closed ends the walk, and the rest is copied without links.
            if (end < 0) {
                out += html.midRef(i);
                break;
            }
            bool closing = false;
            const QString name = tagName(html, i, end, &closing);
            // A self-closed anchor has no closing tag to come; counting it as open would stop
            // linking for the rest of the text.
            const bool selfClosing = html.at(end - 1) == QLatin1Char('/');
            if (name == QLatin1String("a")) {
                // A stray closing tag must not push the count to -1, since text is linked only
                // when it is exactly 0.
                if (closing)
                    anchors = qMax(0, anchors - 1);
                else if (!selfClosing)
                    ++anchors;
            } else if (name == QLatin1String("head")) {
                inHead = !closing;
            }
            out += html.midRef(i, end - i + 1);
            i = end + 1;
        } else {
            int next = html.indexOf(QLatin1Char('<'), i);
            // The last run has no tag after it and reaches to the end, which also ends the loop.
            if (next < 0)
                next = n;
            const QString text = html.mid(i, next - i);
            out += (anchors == 0 && !inHead) ? linkText(text) : text;
            i = next;
        }
    }
    return out;
}
