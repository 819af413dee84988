/*
 * Defines the logging category that the database code's diagnostics go through.
 */
#include "database/logging.h"

Q_LOGGING_CATEGORY(lcDatabase, "orvi.database")
