/*
 * Defines the logging category behind the header's declaration, under its runtime name.
 */
#include "document/logging.h"

Q_LOGGING_CATEGORY(lcDocument, "orvi.document")
