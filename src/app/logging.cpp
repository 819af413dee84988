/*
 * Defines the logging category that app/logging.h declares for its users.
 */
#include "app/logging.h"

Q_LOGGING_CATEGORY(lcApp, "orvi.app")
