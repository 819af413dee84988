/*
 * Defines the lcStore category object that the header only declares.
 */
#include "store/logging.h"

Q_LOGGING_CATEGORY(lcStore, "orvi.store")
