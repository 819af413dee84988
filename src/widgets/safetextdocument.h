#ifndef ORVI_WIDGETS_SAFETEXTDOCUMENT_H
#define ORVI_WIDGETS_SAFETEXTDOCUMENT_H

#include <QTextDocument>

// The rich-text document for HTML that others wrote: descriptions and notes
// of other members, mail bodies. Qt's own document reads from the local disk
// every file that a CSS url(), a background attribute or an <img src> names,
// each time the text is shown; a description naming /dev/zero or a FIFO
// holds the window for good. This one gives pictures only from data: URLs
// and the program's own resources (":/..." or "qrc:"), and nothing else:
// every other picture is an empty one, every other style sheet none.
//
// Use it wherever such HTML becomes a document: setHtml() on it, as the
// document of a text edit, and as the resource provider of
// QTextDocumentFragment::fromHtml() and of QTextCursor::insertHtml() (the
// cursor's document). Labels and tooltips make documents of their own that
// cannot be given one: hand them plain text (plainToolTip(), or
// Qt::PlainText on the label).
class SafeTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit SafeTextDocument(QObject *parent = nullptr);

    // The plain text of html, as setHtml() and toPlainText() make it.
    static QString plainText(const QString &html);
    // A stored text as plain text: the plain text of HTML when it begins
    // with "<" (as the rich-text editor writes it), else the text itself.
    static QString storedText(const QString &text);
    // A tooltip that shows text as it stands, markup included.
    static QString plainToolTip(const QString &text);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

#endif
