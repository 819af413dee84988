#include "database/globals.h"

#include "database/message.h"

#include <QMetaType>

namespace orvi {

QWidget *splashWindow = nullptr;
PASSWORDASKER *passwordAsker = nullptr;
UPDATE_NOTIFIER *updateNotifier = nullptr;
USER_CACHE *userCache = nullptr;
ZONES_CACHE *zonesCache = nullptr;
TIMETRACKER *timetracker = nullptr;
MAINTENANCEDB_TEST *maintenanceTest = nullptr;

void registerMetaTypes()
{
    qRegisterMetaType<MESSAGE>("MESSAGE");
}

} // namespace orvi

static void initOrviResources()
{
    Q_INIT_RESOURCE(resources);
}

void orvi::initResources()
{
    initOrviResources();
}
