#ifndef ORVI_MAILCLIENT_LOGGING_H
#define ORVI_MAILCLIENT_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the mail windows: "orvi.mailclient".
Q_DECLARE_LOGGING_CATEGORY(lcMailclient)

#endif
