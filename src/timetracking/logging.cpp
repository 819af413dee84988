/*
 * Defines the logging category that carries the time tracker's diagnostics.
 */
#include "timetracking/logging.h"

Q_LOGGING_CATEGORY(lcTimetracking, "orvi.timetracking")
