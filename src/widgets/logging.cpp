/*
 * Defines the lcWidgets category that the header only declares.
 */
#include "widgets/logging.h"

Q_LOGGING_CATEGORY(lcWidgets, "orvi.widgets")
