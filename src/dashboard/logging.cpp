/*
 * Defines the logging category that the header only declares.
 */
#include "dashboard/logging.h"

Q_LOGGING_CATEGORY(lcDashboard, "orvi.dashboard")
