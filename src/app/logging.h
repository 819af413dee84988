#ifndef ORVI_APP_LOGGING_H
#define ORVI_APP_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the main window and the start-up: "orvi.app".
Q_DECLARE_LOGGING_CATEGORY(lcApp)

#endif
