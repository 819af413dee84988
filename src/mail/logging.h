#ifndef ORVI_MAIL_LOGGING_H
#define ORVI_MAIL_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the mail layer: store, worker, MIME: "orvi.mail".
Q_DECLARE_LOGGING_CATEGORY(lcMail)

#endif
