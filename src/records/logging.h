#ifndef ORVI_RECORDS_LOGGING_H
#define ORVI_RECORDS_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the editors of the document types: "orvi.records".
Q_DECLARE_LOGGING_CATEGORY(lcRecords)

#endif
