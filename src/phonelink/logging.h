#ifndef ORVI_PHONELINK_LOGGING_H
#define ORVI_PHONELINK_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the phone link: "orvi.phonelink".
Q_DECLARE_LOGGING_CATEGORY(lcPhonelink)

#endif
