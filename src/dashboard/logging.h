#ifndef ORVI_DASHBOARD_LOGGING_H
#define ORVI_DASHBOARD_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the dashboard: "orvi.dashboard".
Q_DECLARE_LOGGING_CATEGORY(lcDashboard)

#endif
