#ifndef ORVI_TESTS_PDFTEXT_H
#define ORVI_TESTS_PDFTEXT_H

#include <QByteArray>
#include <QString>

namespace TestSupport {

// The text of a PDF as pdftotext reads it, blanks folded; empty when it
// could not be read.
QString pdfText(const QByteArray &pdf);

} // namespace TestSupport

#endif
