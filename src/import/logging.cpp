/*
 * Defines the category object that the header declares for its includers.
 */
#include "import/logging.h"

Q_LOGGING_CATEGORY(lcImport, "orvi.import")
