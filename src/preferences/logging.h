#ifndef ORVI_PREFERENCES_LOGGING_H
#define ORVI_PREFERENCES_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the preferences: "orvi.preferences".
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)

#endif
