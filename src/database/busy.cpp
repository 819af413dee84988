/*
 * Passes the busy state straight to one process-wide callback; setting an empty function
 * disconnects it.
 */
#include "database/busy.h"

namespace {
std::function<void(bool)> &handler()
{
    static std::function<void(bool)> current;
    return current;
}
} // namespace

void Busy::set(bool busy)
{
    if (handler())
        handler()(busy);
}

void Busy::setHandler(const std::function<void(bool)> &newHandler)
{
    handler() = newHandler;
}
