/*
 * Holds the single definition behind the category declared in the header.
 */
#include "reports/logging.h"

Q_LOGGING_CATEGORY(lcReports, "orvi.reports")
