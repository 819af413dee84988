#ifndef ORVI_STORE_LOGGING_H
#define ORVI_STORE_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the document store, database creation and report scripts: "orvi.store".
Q_DECLARE_LOGGING_CATEGORY(lcStore)

#endif
