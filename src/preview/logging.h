#ifndef ORVI_PREVIEW_LOGGING_H
#define ORVI_PREVIEW_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the previews: "orvi.preview".
Q_DECLARE_LOGGING_CATEGORY(lcPreview)

#endif
