/*
 * Defines the category object that lcMail refers to wherever it is declared.
 */
#include "mail/logging.h"

Q_LOGGING_CATEGORY(lcMail, "orvi.mail")
