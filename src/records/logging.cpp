/*
 * Defines the logging category that the header declares for its users.
 */
#include "records/logging.h"

Q_LOGGING_CATEGORY(lcRecords, "orvi.records")
