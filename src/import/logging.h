#ifndef ORVI_IMPORT_LOGGING_H
#define ORVI_IMPORT_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of CSV and vCard import: "orvi.import".
Q_DECLARE_LOGGING_CATEGORY(lcImport)

#endif
