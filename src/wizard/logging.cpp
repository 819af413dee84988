/*
 * Gives the wizard's logging category its one definition.
 */
#include "wizard/logging.h"

Q_LOGGING_CATEGORY(lcWizard, "orvi.wizard")
