#ifndef ORVI_TESTS_ADMINDIALOGS_H
#define ORVI_TESTS_ADMINDIALOGS_H

#include "admin/unfinished_jobs.h"
#include "testserver.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace TestSupport {

// A database entry of the settings ("db/databases") for dbname on server,
// with its administrator's login, flagged "local", "remote" or not.
QVariantMap databaseEntry(const Server &server, const QString &dbname, const QString &flag);

// Runs the maintenance dialog on the entry flagged "local", as its button
// does; true when the run ended accepted.
bool runMaintenance();

// Replicates with the entry flagged "remote" in direction through the
// replication dialog, as the user does; meanwhile, when given, runs right
// after the button was pressed. True once the watch has ended.
bool replicateThroughDialog(
    UNFINISHED_JOBS::Direction direction, const std::function<void()> &meanwhile = nullptr);

} // namespace TestSupport

#endif
