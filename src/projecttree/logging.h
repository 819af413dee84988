#ifndef ORVI_PROJECTTREE_LOGGING_H
#define ORVI_PROJECTTREE_LOGGING_H

#include <QLoggingCategory>

// The diagnostics of the project tree: "orvi.projecttree".
Q_DECLARE_LOGGING_CATEGORY(lcProjecttree)

#endif
