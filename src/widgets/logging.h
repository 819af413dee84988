#ifndef ORVI_WIDGETS_LOGGING_H
#define ORVI_WIDGETS_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the widgets of our own: "orvi.widgets".
Q_DECLARE_LOGGING_CATEGORY(lcWidgets)

#endif
