/*
 * Defines the category that the header only declares; exactly one source file may do this.
 */
#include "admin/logging.h"

Q_LOGGING_CATEGORY(lcAdmin, "orvi.admin")
