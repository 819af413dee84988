#ifndef ORVI_WIZARD_LOGGING_H
#define ORVI_WIZARD_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the setup wizard: "orvi.wizard".
Q_DECLARE_LOGGING_CATEGORY(lcWizard)

#endif
