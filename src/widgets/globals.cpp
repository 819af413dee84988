/*
 * Defines the shared splash pointer and registers the resources from outside any namespace, as
 * Q_INIT_RESOURCE requires.
 */
#include "widgets/globals.h"

#include <QtGlobal>

namespace orvi {

QWidget *splashWindow = nullptr;

} // namespace orvi

static void initOrviResources()
{
    Q_INIT_RESOURCE(resources);
}

void orvi::initResources()
{
    initOrviResources();
}
