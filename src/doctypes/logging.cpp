/*
 * Defines the logging category that logging.h declares, once for the program.
 */
#include "doctypes/logging.h"

Q_LOGGING_CATEGORY(lcDoctypes, "orvi.doctypes")
