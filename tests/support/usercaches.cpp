/*
 * Sets both global cache pointers before reloading either cache, and nulls them before the members
 * die.
 */
#include "usercaches.h"

#include "database/globals.h"

namespace TestSupport {

UserCaches::UserCaches()
{
    orvi::zonesCache = &zones;
    orvi::userCache = &users;
    zones.reload();
    users.reload();
}

UserCaches::~UserCaches()
{
    orvi::userCache = nullptr;
    orvi::zonesCache = nullptr;
}

} // namespace TestSupport
