/*
 * Defines the category object once; the header only declares it.
 */
#include "phonelink/logging.h"

Q_LOGGING_CATEGORY(lcPhonelink, "orvi.phonelink")
