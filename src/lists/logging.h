#ifndef ORVI_LISTS_LOGGING_H
#define ORVI_LISTS_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the lists: "orvi.lists".
Q_DECLARE_LOGGING_CATEGORY(lcLists)

#endif
