#ifndef ORVI_EXPORT_HTMLPLAINTEXT_H
#define ORVI_EXPORT_HTMLPLAINTEXT_H

#include <QString>

// The plain text a rich-text document makes of html (QTextDocument::setHtml,
// then toPlainText), character for character. Building the document costs
// tens of microseconds for what the program's rich-text editor writes, so
// the shapes that editor writes (its page of paragraphs and spans, a page's
// empty paragraphs, line breaks and the usual entities) and plain fragments
// of paragraphs and inline markup are read here directly; anything else
// still goes through the document, one that loads nothing the HTML names.
QString htmlPlainText(const QString &html);

#endif
