#ifndef ORVI_WIDGETS_JSEDIT_H
#define ORVI_WIDGETS_JSEDIT_H

#include "widgets/jshighlighter.h"

#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QVector>
#include <QWidget>

class JSEdit;
class JSEditPrivate;

// The layout of the editor's document; it tells the scroll bars when
// folding changed the visible height.
class JSDocLayout : public QPlainTextDocumentLayout
{
public:
    explicit JSDocLayout(QTextDocument *document);
    void refreshDocumentSize();
};

struct SidebarLine
{
    int top = 0;
    int number = 0;
    bool foldable = false;
    bool folded = false;
};

// Line numbers and the fold column beside the editor's text; the editor
// lays it out, it paints and forwards clicks in the fold column.
class SidebarWidget : public QWidget
{
public:
    explicit SidebarWidget(JSEdit *editor);

    QVector<SidebarLine> lines;
    QColor backgroundColor = Qt::lightGray;
    QColor numberColor = Qt::black;
    QColor columnColor = Qt::white;
    QColor arrowColor = Qt::lightGray;
    QFont font;
    int foldColumnWidth = 0;
    QPixmap foldedArrow;
    QPixmap unfoldedArrow;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The JavaScript editor of report sources and column scripts: highlighting,
// line numbers, folding of brace blocks, current line and brace matching,
// marking of a string, and Ctrl+wheel zoom. Lines count from 1.
class JSEdit : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(bool bracketsMatchingEnabled READ isBracketsMatchingEnabled WRITE setBracketsMatchingEnabled)
    Q_PROPERTY(bool codeFoldingEnabled READ isCodeFoldingEnabled WRITE setCodeFoldingEnabled)
    Q_PROPERTY(bool lineNumbersVisible READ isLineNumbersVisible WRITE setLineNumbersVisible)
    Q_PROPERTY(bool textWrapEnabled READ isTextWrapEnabled WRITE setTextWrapEnabled)

public:
    explicit JSEdit(QWidget *parent = nullptr);
    ~JSEdit() override;

    void setColor(JSEditColor role, const QColor &color);
    QStringList keywords() const;
    void setKeywords(const QStringList &keywords);

    bool isBracketsMatchingEnabled() const;
    bool isCodeFoldingEnabled() const;
    bool isLineNumbersVisible() const;
    bool isTextWrapEnabled() const;

    bool isFoldable(int line) const;
    bool isFolded(int line) const;

    // For tests and the sidebar.
    SidebarWidget *sidebar() const;
    JSHighlighter *highlighter() const;

public slots:
    void updateSidebar();
    void mark(const QString &str, Qt::CaseSensitivity sens = Qt::CaseInsensitive);
    void setBracketsMatchingEnabled(bool enable);
    void setCodeFoldingEnabled(bool enable);
    void setLineNumbersVisible(bool visible);
    void setTextWrapEnabled(bool enable);
    void fold(int line);
    void unfold(int line);
    void toggleFold(int line);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void updateCursor();
    void updateSidebar(const QRect &rect, int d);

private:
    JSEditPrivate *d_ptr;
};

#endif
