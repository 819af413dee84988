#ifndef ORVI_DOCUMENT_LOGGING_H
#define ORVI_DOCUMENT_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the editor frame and its lists: "orvi.document".
Q_DECLARE_LOGGING_CATEGORY(lcDocument)

#endif
