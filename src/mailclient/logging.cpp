/*
 * Defines the single category object that the header declares for logging.
 */
#include "mailclient/logging.h"

Q_LOGGING_CATEGORY(lcMailclient, "orvi.mailclient")
