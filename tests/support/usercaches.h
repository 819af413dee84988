#ifndef ORVI_TESTS_USERCACHES_H
#define ORVI_TESTS_USERCACHES_H

#include "database/usercache.h"
#include "database/zonescache.h"

namespace TestSupport {

// The caches of the current user and of the zones, read from the working
// database and set as the program's while the object lives.
class UserCaches
{
public:
    UserCaches();
    ~UserCaches();
    UserCaches(const UserCaches &) = delete;
    UserCaches &operator=(const UserCaches &) = delete;

    ZONES_CACHE zones;
    USER_CACHE users;
};

} // namespace TestSupport

#endif
