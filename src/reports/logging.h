#ifndef ORVI_REPORTS_LOGGING_H
#define ORVI_REPORTS_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of reports and their renderer: "orvi.reports".
Q_DECLARE_LOGGING_CATEGORY(lcReports)

#endif
