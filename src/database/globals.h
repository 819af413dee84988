#ifndef ORVI_DATABASE_GLOBALS_H
#define ORVI_DATABASE_GLOBALS_H

#include <QVariantMap>

// The process-wide objects of the program. The start-up sets them once; they
// are null until then, so code that may run earlier (tests, tools) checks them.

class QWidget;
class MOBILECOMM;
class PASSWORDASKER;
class MAINTENANCEDB_TEST;
class TIMETRACKER;
class UPDATE_NOTIFIER;
class USER_CACHE;
class ZONES_CACHE;

namespace orvi {

extern QWidget *splashWindow;            // the splash, parent of most process-wide objects
extern PASSWORDASKER *passwordAsker;     // the one credentials prompt
extern UPDATE_NOTIFIER *updateNotifier;  // the one change announcer
extern USER_CACHE *userCache;            // the current user and its zones
extern ZONES_CACHE *zonesCache;          // every security zone by id
extern TIMETRACKER *timetracker;         // the clocks of the time tracker
extern MOBILECOMM *mobilecomm;           // the link to the phone
extern MAINTENANCEDB_TEST *maintenanceTest; // the background consistency check

// Whether the current user holds the zones of doc (its "zone" list); true
// when no user is known yet.
bool zoneGranted(const QVariantMap &doc);

// Whether hostname names this machine ("localhost" or a loopback address).
bool isLoopbackHost(const QString &hostname);

// Registers the resource bundle of the library; the program and the tests
// call it once before anything reads a resource.
void initResources();

// Registers the value types that travel through queued signals.
void registerMetaTypes();

} // namespace orvi

#endif
