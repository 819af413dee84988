/*
 * Judges by zones whether the current user may read something; a map without a doctype is refused
 * before its zones count.
 */
#include "lists/listaccess.h"

#include "database/globals.h"
#include "database/usercache.h"

bool ListAccess::grants(const QVariantList &zones)
{
    return !orvi::userCache || orvi::userCache->hasZoneAccess(zones);
}

bool ListAccess::grantsDocument(const QVariantMap &document)
{
    if (document.value(QStringLiteral("doctype")).toString().isEmpty())
        return false;
    return grants(document.value(QStringLiteral("zone")).toList());
}
