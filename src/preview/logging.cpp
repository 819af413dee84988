/*
 * Gives lcPreview its one definition, under the name logging rules match.
 */
#include "preview/logging.h"

Q_LOGGING_CATEGORY(lcPreview, "orvi.preview")
