#ifndef ORVI_TIMETRACKING_LOGGING_H
#define ORVI_TIMETRACKING_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the time tracker: "orvi.timetracking".
Q_DECLARE_LOGGING_CATEGORY(lcTimetracking)

#endif
