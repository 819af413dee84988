/*
 * Defines the category object that lcLists refers to wherever it is declared.
 */
#include "lists/logging.h"

Q_LOGGING_CATEGORY(lcLists, "orvi.lists")
