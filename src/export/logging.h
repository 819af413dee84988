#ifndef ORVI_EXPORT_LOGGING_H
#define ORVI_EXPORT_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of printing and export: "orvi.export".
Q_DECLARE_LOGGING_CATEGORY(lcExport)

#endif
