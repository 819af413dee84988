/*
 * Holds the one definition behind the declaration in the header.
 */
#include "preferences/logging.h"

Q_LOGGING_CATEGORY(lcPreferences, "orvi.preferences")
