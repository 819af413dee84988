#ifndef ORVI_DOCTYPES_LOGGING_H
#define ORVI_DOCTYPES_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the document type plugins: "orvi.doctypes".
Q_DECLARE_LOGGING_CATEGORY(lcDoctypes)

#endif
