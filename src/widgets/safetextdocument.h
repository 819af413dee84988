#ifndef ORVI_WIDGETS_SAFETEXTDOCUMENT_H
#define ORVI_WIDGETS_SAFETEXTDOCUMENT_H

#include "widgets/htmlbounder.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QTextDocument>
#include <QTextDocumentFragment>

// The rich-text document for HTML that others wrote: descriptions and notes
// of other members, mail bodies. Qt's own document reads from the local disk
// every file that a CSS url(), a background attribute or an <img src> names,
// each time the text is shown; a description naming /dev/zero or a FIFO
// holds the window for good. This one gives pictures only from data: URLs
// and the program's own resources (":/..." or "qrc:"), and nothing else:
// every other picture is an empty one, every other style sheet none.
//
// Qt's parse of HTML costs the square of its nesting, its layout of tables
// within tables doubles with every level, and it builds what the HTML
// declares: every place of a table's grid that spans reach, every picture
// of a paragraph in one layout. Such HTML is first bounded (boundedHtml(),
// HtmlBounder): tables and lists nested deeper than a few levels become
// their text, spans are clamped and a table whose grid grows too large goes
// on as its text, pictures past a bound are left out, elements deeper than
// a few dozen lose their tags, and the text ends after a bound, with a note
// that says what was left out. Plain text that others wrote gets the same
// bounds of length, lines and words (boundedPlainText()) before an editor
// or a viewer lays it out.
//
// Pictures are read with PictureReader: PNG, JPEG and GIF of bounded size
// and cost. A document decodes the same bytes once at whatever address
// (data: URLs that differ only in their spelling), and decodes pictures of
// at most 64 MB together; the others show a line that says so.
//
// Use it wherever such HTML becomes a document: setSharedHtml() on it, as
// the document of a text edit (whose text is set to boundedHtml()), and as
// the resource provider of fragment() and of QTextCursor::insertHtml() of
// boundedHtml() (the cursor's document). Labels and tooltips make
// documents of their own that cannot be given one: hand them plain text
// (plainToolTip(), or Qt::PlainText on the label).
//
// Its promise, for any text: boundedHtml() and boundedPlainText() take time
// linear in the text; what they give makes a document of bounded elements,
// cells, pictures and words (HtmlBounder), whose pictures take at most
// 64 MB decoded.
class SafeTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit SafeTextDocument(QObject *parent = nullptr);

    // html as a document: setHtml() of boundedHtml(html).
    void setSharedHtml(const QString &html);
    // The text and the pictures it decoded forgotten.
    void clear() override;

    // html within the bounds that make its parse and layout cheap, with a
    // closing note when something was left out (bounded set then); html
    // that is within them comes back as it means: only its form (quotes,
    // comments, implied end tags) may differ.
    static QString boundedHtml(const QString &html, bool *bounded = nullptr);
    // Plain text within the bounds of length, lines and words, with a
    // closing paragraph that says what was left out; words longer than a
    // line get places to break (zero-width spaces). bounded set when it
    // differs from text.
    static QString boundedPlainText(const QString &text, bool *bounded = nullptr);
    // The fragment of bounded html, with this class's resources.
    static QTextDocumentFragment fragment(const QString &html);

    // The plain text of html, as setHtml() and toPlainText() make it; its
    // pictures are not read.
    static QString plainText(const QString &html);
    // A stored text as plain text, bounded: the plain text of HTML when it
    // begins with "<" (as the rich-text editor writes it), else the text
    // itself.
    static QString storedText(const QString &text);
    // A tooltip that shows text as it stands, markup included.
    static QString plainToolTip(const QString &text);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    static QString boundedHtml(const QString &html, bool *bounded, HtmlBounder::Pictures pictures);
    // The picture of bytes, decoded once and shared by every address that
    // gives the same bytes, within the document's share.
    QImage sharedPicture(const QByteArray &bytes);

    // By the digest of their bytes.
    QHash<QByteArray, QImage> m_pictures;
    qint64 m_pictureBytes = 0;
    // What every picture shows once the share is taken.
    QImage m_spent;
    // Pictures not read: a document for its text.
    bool m_textOnly = false;
};

#endif
