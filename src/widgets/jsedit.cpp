/*
 * Adds to a plain text edit a sidebar with line numbers and fold arrows, the folding of brace
 * blocks, and colours for the current line and the braces at the cursor. updateSidebar() works out
 * the geometry and the list of visible lines, from which SidebarWidget paints and finds the line
 * under a click. The click goes back to toggleFold(), which hides or shows text blocks and has the
 * sidebar rebuilt. Brace searches rely on the positions stored in the user data of each block.
 * Line numbers passed between these parts count from 1, block numbers of the document from 0.
 */
#include "widgets/jsedit.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

#include <algorithm>

// Settings and helpers of one JSEdit, which deletes it. Deleting it frees none of the objects it
// points to.
class JSEditPrivate
{
public:
    JSEdit *editor = nullptr;
    JSDocLayout *layout = nullptr;
    JSHighlighter *highlighter = nullptr;
    SidebarWidget *sidebar = nullptr;
    bool lineNumbersVisible = true;
    bool textWrapEnabled = true;
    QColor currentLineColor;
    bool bracketsMatchingEnabled = true;
    // Positions in the document, collected afresh by each updateCursor() of an editor that can be
    // written to.
    QList<int> matchedBraces;
    QColor matchColor;
    QList<int> unmatchedBraces;
    QColor mismatchColor;
    bool codeFoldingEnabled = true;
};

namespace {

// Null for a block without user data, which callers must expect. The cast is not checked, so the
// blocks of this document may carry no other type of user data.
const JSBlockData *blockData(const QTextBlock &block)
{
    return static_cast<const JSBlockData *>(block.userData());
}

// The "}" that closes the "{" at p, or -1.
int closingBraceOf(const QTextDocument *doc, int p)
{
    QTextBlock block = doc->findBlock(p);
    const JSBlockData *first = blockData(block);
    if (!first || first->bracePositions.isEmpty())
        return -1;
    // The 1 stands for the brace at p, which the loop passes over. With braces at 0, 2, 4 and 6 in
    // "{ { } }", a search from 0 goes to 2, 1 and 0 and returns 6. It needs the positions of a
    // block in ascending order.
    int depth = 1;
    for (; block.isValid(); block = block.next()) {
        const JSBlockData *data = blockData(block);
        if (!data)
            continue;
        for (int position : data->bracePositions) {
            const int a = block.position() + position;
            if (a <= p)
                continue;
            if (doc->characterAt(a) == QLatin1Char('{')) {
                ++depth;
            } else if (--depth == 0) {
                return a;
            }
        }
    }
    return -1;
}

// The "{" that opens the "}" at p - 1, or -1.
int openingBraceOf(const QTextDocument *doc, int p)
{
    QTextBlock block = doc->findBlock(p);
    const JSBlockData *first = blockData(block);
    if (!first || first->bracePositions.isEmpty())
        return -1;
    // The mirror image, read backwards. p is the cursor behind the "}", so the brace itself at p -
    // 1 is passed over. In "{ { } }" with p at 7 the depth goes to 2 at 4, to 1 at 2 and to 0 at
    // 0.
    int depth = 1;
    for (; block.isValid(); block = block.previous()) {
        const JSBlockData *data = blockData(block);
        if (!data)
            continue;
        for (int k = data->bracePositions.size() - 1; k >= 0; --k) {
            const int a = block.position() + data->bracePositions.at(k);
            if (a >= p - 1)
                continue;
            if (doc->characterAt(a) == QLatin1Char('}')) {
                ++depth;
            } else if (--depth == 0) {
                return a;
            }
        }
    }
    return -1;
}

// The position of the "}" for the first "{" of the block that has a partner, which may be on the
// same line; -1 for an invalid block or one without such a brace.
int foldEndOf(const QTextBlock &block)
{
    if (!block.isValid())
        return -1;
    const JSBlockData *data = blockData(block);
    if (!data || data->bracePositions.isEmpty())
        return -1;
    const QTextDocument *doc = block.document();
    for (int position : data->bracePositions) {
        const int a = block.position() + position;
        if (doc->characterAt(a) != QLatin1Char('{'))
            continue;
        const int end = closingBraceOf(doc, a);
        if (end >= 0)
            return end;
    }
    return -1;
}

} // namespace

JSDocLayout::JSDocLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) { }

// Folding changes how many lines are shown without changing the text, so fold() and unfold()
// announce the new size themselves.
void JSDocLayout::refreshDocumentSize()
{
    emit documentSizeChanged(documentSize());
}

SidebarWidget::SidebarWidget(JSEdit *editor) : QWidget(editor) { }

void SidebarWidget::mousePressEvent(QMouseEvent *event)
{
    // Only the fold column at the right edge reacts: at a width of 60 with a column of 16, x must
    // be 45 or more.
    if (foldColumnWidth <= 0 || event->pos().x() <= width() - foldColumnWidth)
        return;
    const int spacing = QFontMetrics(font).lineSpacing();
    const int y = event->pos().y();
    for (const SidebarLine &line : qAsConst(lines)) {
        if (line.top < y && y < line.top + spacing) {
            if (line.foldable)
                static_cast<JSEdit *>(parentWidget())->toggleFold(line.number);
            // toggleFold() can refill lines through updateSidebar(), so the loop must not go on
            // after it.
            break;
        }
    }
}

void SidebarWidget::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), backgroundColor);
    p.setPen(numberColor);
    p.setFont(font);
    const int h = QFontMetrics(font).height();
    for (const SidebarLine &line : qAsConst(lines))
        p.drawText(
            0, line.top, width() - 4 - foldColumnWidth, h, Qt::AlignRight, QString::number(line.number));

    if (foldColumnWidth <= 0)
        return;
    const int x0 = width() - foldColumnWidth;
    p.fillRect(x0, 0, foldColumnWidth, height(), columnColor);
    // The arrows are kept between paints and drawn again when the column has another width. For d
    // = 20 the folded one has its corners at (8, 5), (8, 15) and (16, 10) and points right; the
    // other points down.
    if (foldColumnWidth != foldedArrow.width()) {
        const qreal d = foldColumnWidth;
        foldedArrow = QPixmap(foldColumnWidth, foldColumnWidth);
        foldedArrow.fill(Qt::transparent);
        unfoldedArrow = foldedArrow;
        auto drawArrow = [this](QPixmap *pixmap, const QPolygonF &triangle) {
            QPainter painter(pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(arrowColor);
            painter.drawPolygon(triangle, Qt::OddEvenFill);
        };
        drawArrow(&foldedArrow,
            QPolygonF({ QPointF(0.4 * d, 0.25 * d), QPointF(0.4 * d, 0.75 * d), QPointF(0.8 * d, 0.5 * d) }));
        drawArrow(&unfoldedArrow,
            QPolygonF({ QPointF(0.25 * d, 0.4 * d), QPointF(0.75 * d, 0.4 * d), QPointF(0.5 * d, 0.8 * d) }));
    }
    for (const SidebarLine &line : qAsConst(lines)) {
        if (line.foldable)
            p.drawPixmap(x0, line.top, line.folded ? foldedArrow : unfoldedArrow);
    }
}

// The sidebar must exist before the signals are connected, since both slots use it or the settings
// beside it.
JSEdit::JSEdit(QWidget *parent) : QPlainTextEdit(parent), d_ptr(new JSEditPrivate)
{
    d_ptr->editor = this;
    d_ptr->layout = new JSDocLayout(document());
    d_ptr->highlighter = new JSHighlighter(document());
    d_ptr->sidebar = new SidebarWidget(this);
    d_ptr->lineNumbersVisible = true;
    d_ptr->textWrapEnabled = true;
    d_ptr->bracketsMatchingEnabled = true;
    d_ptr->currentLineColor = QColor(255, 255, 192);
    d_ptr->matchColor = QColor(180, 238, 180);
    d_ptr->mismatchColor = QColor(224, 128, 128);
    d_ptr->codeFoldingEnabled = true;
    // The document takes the layout over and deletes it with itself.
    document()->setDocumentLayout(d_ptr->layout);

    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &JSEdit::updateCursor);
    // More blocks can need more digits and so a wider sidebar; the request below reports
    // scrolling.
    connect(this, &QPlainTextEdit::blockCountChanged, this, qOverload<>(&JSEdit::updateSidebar));
    connect(
        this, &QPlainTextEdit::updateRequest, this, qOverload<const QRect &, int>(&JSEdit::updateSidebar));
}

JSEdit::~JSEdit()
{
    delete d_ptr;
}

SidebarWidget *JSEdit::sidebar() const
{
    return d_ptr->sidebar;
}

JSHighlighter *JSEdit::highlighter() const
{
    return d_ptr->highlighter;
}

void JSEdit::setColor(JSEditColor role, const QColor &color)
{
    SidebarWidget *sidebar = d_ptr->sidebar;
    // All three groups are set, so the colour stays the same when the window loses the focus or
    // the editor is disabled.
    auto setPaletteRole = [this, &color](QPalette::ColorRole paletteRole) {
        QPalette pal = palette();
        pal.setColor(QPalette::Active, paletteRole, color);
        pal.setColor(QPalette::Inactive, paletteRole, color);
        pal.setColor(QPalette::Disabled, paletteRole, color);
        setPalette(pal);
    };
    switch (role) {
    case Background:
        setPaletteRole(QPalette::Base);
        // The fold column takes the background of the text, not that of the line numbers.
        sidebar->columnColor = color;
        updateSidebar();
        break;
    case Normal:
        setPaletteRole(QPalette::Text);
        break;
    case Sidebar:
        sidebar->backgroundColor = color;
        updateSidebar();
        break;
    case LineNumber:
        sidebar->numberColor = color;
        updateSidebar();
        break;
    case Cursor:
        d_ptr->currentLineColor = color;
        updateCursor();
        break;
    case BracketMatch:
        d_ptr->matchColor = color;
        updateCursor();
        break;
    case BracketError:
        d_ptr->mismatchColor = color;
        updateCursor();
        break;
    case FoldIndicator:
        sidebar->arrowColor = color;
        updateSidebar();
        break;
    // Roles that the editor does not draw itself belong to the highlighter.
    default:
        d_ptr->highlighter->setColor(role, color);
        updateCursor();
        break;
    }
}

QStringList JSEdit::keywords() const
{
    return d_ptr->highlighter->keywords();
}

void JSEdit::setKeywords(const QStringList &keywords)
{
    d_ptr->highlighter->setKeywords(keywords);
}

bool JSEdit::isBracketsMatchingEnabled() const
{
    return d_ptr->bracketsMatchingEnabled;
}
bool JSEdit::isCodeFoldingEnabled() const
{
    return d_ptr->codeFoldingEnabled;
}
bool JSEdit::isLineNumbersVisible() const
{
    return d_ptr->lineNumbersVisible;
}
bool JSEdit::isTextWrapEnabled() const
{
    return d_ptr->textWrapEnabled;
}

void JSEdit::setBracketsMatchingEnabled(bool enable)
{
    d_ptr->bracketsMatchingEnabled = enable;
    updateCursor();
}

void JSEdit::setCodeFoldingEnabled(bool enable)
{
    d_ptr->codeFoldingEnabled = enable;
    updateSidebar();
}

void JSEdit::setLineNumbersVisible(bool visible)
{
    d_ptr->lineNumbersVisible = visible;
    updateSidebar();
}

void JSEdit::setTextWrapEnabled(bool enable)
{
    d_ptr->textWrapEnabled = enable;
    setLineWrapMode(enable ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void JSEdit::mark(const QString &str, Qt::CaseSensitivity sens)
{
    d_ptr->highlighter->mark(str, sens);
}

bool JSEdit::isFoldable(int line) const
{
    const int end = foldEndOf(document()->findBlockByNumber(line - 1));
    if (end < 0)
        return false;
    const QTextBlock endBlock = document()->findBlock(end);
    return endBlock.isValid() && endBlock.blockNumber() > line;
}

// No fold state is stored: a line counts as folded when the block after it is hidden. The last
// line never is.
bool JSEdit::isFolded(int line) const
{
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid() || !block.next().isValid())
        return false;
    return !block.next().isVisible();
}

void JSEdit::fold(int line)
{
    const QTextBlock start = document()->findBlockByNumber(line - 1);
    const int end = foldEndOf(start);
    if (end < 0)
        return;
    const QTextBlock endBlock = document()->findBlock(end);
    for (QTextBlock b = start.next(); b.isValid() && b != endBlock; b = b.next()) {
        b.setVisible(false);
        // A hidden block must also count no lines, or the scroll range would still include it.
        b.setLineCount(0);
    }
    // Changing the visibility lays nothing out by itself; marking the range makes the document do
    // it, and only then is the new size announced.
    document()->markContentsDirty(start.position(), end - start.position() + 1);
    updateSidebar();
    update();
    viewport()->update();
    d_ptr->layout->refreshDocumentSize();
}

void JSEdit::unfold(int line)
{
    const QTextBlock start = document()->findBlockByNumber(line - 1);
    int end = foldEndOf(start);
    // Goes by what is hidden, not by the braces, so lines come back even if an edit has removed
    // the "}". It runs to the first visible block and thus opens folds inside this one too.
    for (QTextBlock b = start.next(); b.isValid() && !b.isVisible(); b = b.next()) {
        b.setVisible(true);
        b.setLineCount(b.layout()->lineCount());
        // end moves past each block shown, so that the range marked below covers them all.
        end = b.position() + b.length();
    }
    document()->markContentsDirty(start.position(), end - start.position() + 1);
    updateSidebar();
    update();
    viewport()->update();
    d_ptr->layout->refreshDocumentSize();
}

void JSEdit::toggleFold(int line)
{
    if (isFolded(line))
        unfold(line);
    else
        fold(line);
}

void JSEdit::updateSidebar(const QRect &rect, int d)
{
    Q_UNUSED(rect);
    // d is the distance scrolled. It is 0 for a mere repaint, such as a blinking cursor, for which
    // the list of lines still holds.
    if (d != 0)
        updateSidebar();
}

void JSEdit::updateSidebar()
{
    SidebarWidget *sidebar = d_ptr->sidebar;
    if (!d_ptr->lineNumbersVisible && !d_ptr->codeFoldingEnabled) {
        sidebar->hide();
        setViewportMargins(0, 0, 0, 0);
        sidebar->setGeometry(3, 0, 0, height());
        return;
    }
    sidebar->foldColumnWidth = 0;
    sidebar->font = font();
    sidebar->show();

    const QFontMetrics metrics(font());
    int w = 0;
    if (d_ptr->lineNumbersVisible) {
        // Room for two digits at least. With 250 blocks n goes from 10 to 100 to 1000 and digits
        // to 4; up to 10 blocks it stays at 2.
        int digits = 2;
        int n = 10;
        while (n < blockCount()) {
            n *= 10;
            ++digits;
        }
        w = digits * metrics.horizontalAdvance(QLatin1Char('w'));
    }
    if (d_ptr->codeFoldingEnabled) {
        // At least as wide as a line is high, because the arrow is a square of this width.
        sidebar->foldColumnWidth
            = std::max(metrics.horizontalAdvance(QLatin1Char('w')), metrics.lineSpacing());
        w += sidebar->foldColumnWidth;
    }
    // The margin equals the width of the sidebar, so the text begins where the sidebar ends.
    setViewportMargins(w, 0, 0, 0);
    sidebar->setGeometry(0, 0, w, height());

    const QRectF area(0, 0, w, height());
    sidebar->lines.clear();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        // Moves the block from document to viewport coordinates, in which the sidebar paints and
        // takes clicks.
        const QRectF rect = blockBoundingGeometry(block).translated(contentOffset());
        if (rect.intersects(area)) {
            SidebarLine line;
            line.top = int(rect.top());
            line.number = block.blockNumber() + 1;
            line.foldable = d_ptr->codeFoldingEnabled && isFoldable(line.number);
            line.folded = d_ptr->codeFoldingEnabled && isFolded(line.number);
            sidebar->lines.append(line);
        }
        // All later blocks lie further down, so the work depends on the height of the editor and
        // not on the length of the text.
        if (rect.top() > area.bottom())
            break;
    }
    sidebar->update();
}

void JSEdit::updateCursor()
{
    // A read-only editor shows neither the current line nor braces; selections set earlier are
    // removed.
    if (isReadOnly()) {
        setExtraSelections(QList<QTextEdit::ExtraSelection>());
        return;
    }
    d_ptr->matchedBraces.clear();
    d_ptr->unmatchedBraces.clear();
    QTextCursor cursor = textCursor();
    if (d_ptr->bracketsMatchingEnabled && cursor.block().userData()) {
        const int p = cursor.position();
        const QTextDocument *doc = document();
        // Looks at the "{" right behind the cursor and, below, at the "}" right before it. Between
        // "}" and "{" both apply, and both pairs are coloured.
        if (doc->characterAt(p) == QLatin1Char('{')) {
            const int q = closingBraceOf(doc, p);
            if (q < 0) {
                d_ptr->unmatchedBraces.append(p);
            } else {
                d_ptr->matchedBraces.append(p);
                d_ptr->matchedBraces.append(q);
            }
        }
        // At the start of the document p - 1 is -1, for which characterAt() returns a null
        // character.
        if (doc->characterAt(p - 1) == QLatin1Char('}')) {
            const int q = openingBraceOf(doc, p);
            if (q < 0) {
                d_ptr->unmatchedBraces.append(p - 1);
            } else {
                d_ptr->matchedBraces.append(p - 1);
                d_ptr->matchedBraces.append(q);
            }
        }
    }

    QList<QTextEdit::ExtraSelection> selections;
    QTextEdit::ExtraSelection current;
    current.format.setBackground(d_ptr->currentLineColor);
    current.format.setProperty(QTextFormat::FullWidthSelection, true);
    current.cursor = cursor;
    // A full-width selection needs only a position; the user's own selection must not go into it.
    current.cursor.clearSelection();
    selections.append(current);
    auto addBraces = [&](const QList<int> &positions, const QColor &color) {
        for (int position : positions) {
            QTextEdit::ExtraSelection brace;
            brace.format.setBackground(color);
            brace.cursor = cursor;
            brace.cursor.setPosition(position);
            // The anchor stays at the brace, so exactly this one character is selected.
            brace.cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            selections.append(brace);
        }
    };
    addBraces(d_ptr->matchedBraces, d_ptr->matchColor);
    addBraces(d_ptr->unmatchedBraces, d_ptr->mismatchColor);
    setExtraSelections(selections);
}

void JSEdit::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() == Qt::ControlModifier) {
        // A usual wheel notch of 120 gives 6 and is limited to 3, so 12 points become 15.
        // Movements under 20 give 0, and the size stays within 10 to 40.
        const int step = std::max(-3, std::min(3, event->angleDelta().y() / 20));
        QFont f = font();
        const int size = std::max(10, std::min(40, f.pointSize() + step));
        f.setPointSize(size);
        setFont(f);
        updateSidebar();
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void JSEdit::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, so that the sidebar is worked out from the new layout of the
    // text.
    QPlainTextEdit::resizeEvent(event);
    updateSidebar();
}
