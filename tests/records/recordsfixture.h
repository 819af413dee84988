#ifndef ORVI_TESTS_RECORDS_RECORDSFIXTURE_H
#define ORVI_TESTS_RECORDS_RECORDSFIXTURE_H

#include "storefixture.h"

#include <QStringList>
#include <QVariantMap>

class USER_CACHE;
class ZONES_CACHE;

// A working database for the record editors: the views, three zones
// ("za" red, "zb" grey, "zc" yellow), the current user "me" holding the
// zones "za" and "zb", and the two process-wide caches loaded from it.
class RecordsDb : public StoreDb
{
public:
    void create(const QString &prefix);
    void drop();
    // Reloads both caches (after documents changed).
    void reloadCaches();

    USER_CACHE *userCache = nullptr;
    ZONES_CACHE *zonesCache = nullptr;
};

QVariantList variantList(const QStringList &items);

// Gives "person", "event", "task", "timesheet", "project" and "note" a
// bare list (rows are not read, the filter is the list's ids) so that the
// relation tabs of the forms have one; the editor windows of the registry
// stay as they are.
void registerRelationLists();

#endif
