#ifndef ORVI_DATABASE_LOGGING_H
#define ORVI_DATABASE_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the request client, the caches and the settings: "orvi.database".
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)

#endif
