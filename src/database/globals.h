#ifndef ORVI_DATABASE_GLOBALS_H
#define ORVI_DATABASE_GLOBALS_H

#include <QVariantMap>

// The process-wide objects of this floor. The start-up sets them once; they
// are null until then, so code that may run earlier (tests, tools) checks them.
// Those of higher floors are reached through their own classes (instance()),
// the windows' through widgets/globals.h.

class UPDATE_NOTIFIER;
class USER_CACHE;
class ZONES_CACHE;

namespace orvi {

extern UPDATE_NOTIFIER *updateNotifier; // the one change announcer
extern USER_CACHE *userCache; // the current user and its zones
extern ZONES_CACHE *zonesCache; // every security zone by id

// Whether the current user holds the zones of doc (its "zone" list); true
// when no user is known yet.
bool zoneGranted(const QVariantMap &doc);

// Whether hostname names this machine ("localhost" or a loopback address).
bool isLoopbackHost(const QString &hostname);

// Registers the value types that travel through queued signals.
void registerMetaTypes();

} // namespace orvi

#endif
