#ifndef ORVI_WIDGETS_MRICHTEXTEDIT_H
#define ORVI_WIDGETS_MRICHTEXTEDIT_H

#include <QPointer>
#include <QStringList>
#include <QTextCursor>
#include <QWidget>

class QTextCharFormat;
class QTextList;

namespace Ui {
class MRichTextEdit;
}

// The HTML editor of descriptions and mail bodies: a formatting tool bar
// above an MTextEdit. Forms fill it with setText() and store toHtml(),
// which links bare e-mail addresses and web, FTP and file URLs.
class MRichTextEdit : public QWidget
{
    Q_OBJECT
public:
    explicit MRichTextEdit(QWidget *parent = nullptr);
    ~MRichTextEdit() override;

    // The document as HTML, with bare addresses outside links made links.
    // The editor's own document is not changed. HTML that was set and had
    // to be bounded to be shown (SafeTextDocument::boundedHtml()) comes
    // back as it was set until the text is changed; plain text that had to
    // be (SafeTextDocument::boundedPlainText()) comes back as the HTML of
    // all of it.
    QString toHtml() const;
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor &cursor);

    // The link making of toHtml() on any HTML text.
    static QString linkify(const QString &html);

public slots:
    // HTML when text begins with "<", plain text otherwise.
    void setText(const QString &text);

protected slots:
    void setPlainText(const QString &text);
    void setHtml(const QString &text);
    void textRemoveFormat();
    void textRemoveAllFormat();
    void textBold();
    void textUnderline();
    void textStrikeout();
    void textItalic();
    void textSize(const QString &points);
    void textLink(bool checked);
    void textStyle(int index);
    void textBgColor();
    void listBullet(bool checked);
    void listOrdered(bool checked);
    void slotCurrentCharFormatChanged(const QTextCharFormat &format);
    void slotCursorPositionChanged();
    void slotClipboardDataChanged();
    void increaseIndentation();
    void decreaseIndentation();
    void insertImage();
    void textSource();

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    enum ParagraphStyle { Standard = 0, Heading1, Heading2, Heading3, Heading4, Monospace };

    void applyCharFormat(const QTextCharFormat &format);
    void applyList(bool on, int style);
    void changeIndentation(int delta);
    void showFontState(const QFont &font);
    void showBackgroundColor(const QColor &color);
    void showListState(QTextList *list);
    void switchCharacterButtonsOff();

    Ui::MRichTextEdit *ui;
    QStringList m_paragraphItems;
    // The text last set when what is shown is a bounded form of it: HTML,
    // or plain text when m_boundedPlain.
    QString m_boundedFrom;
    bool m_boundedPlain = false;
    int m_fontsizeH1 = 18;
    int m_fontsizeH2 = 16;
    int m_fontsizeH3 = 14;
    int m_fontsizeH4 = 12;
    QPointer<QTextList> m_lastBlockList;
};

#endif
