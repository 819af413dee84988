/*
 * Defines, in one place, the logging category that its header declares.
 */
#include "export/logging.h"

Q_LOGGING_CATEGORY(lcExport, "orvi.export")
