/*
 * Gives lcProjecttree its one definition; logging rules switch it by name.
 */
#include "projecttree/logging.h"

Q_LOGGING_CATEGORY(lcProjecttree, "orvi.projecttree")
