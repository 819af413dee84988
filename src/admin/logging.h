#ifndef ORVI_ADMIN_LOGGING_H
#define ORVI_ADMIN_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of maintenance, replication and conflicts: "orvi.admin".
Q_DECLARE_LOGGING_CATEGORY(lcAdmin)

#endif
