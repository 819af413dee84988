#ifndef ORVI_LISTS_LISTACCESS_H
#define ORVI_LISTS_LISTACCESS_H

#include <QVariantList>
#include <QVariantMap>

// The zone test as the lazily read lists (the tree list, the communication
// history) apply it to what they read.
namespace ListAccess {

// The current user's zone test for a "zone" list; without a user cache
// (tools, tests that do not make one) everything passes.
bool grants(const QVariantList &zones);

// A document read by id: it passes only when it is a document at all. An
// error answer or a login map carries no "zone" and would otherwise pass
// as an unzoned document.
bool grantsDocument(const QVariantMap &document);

} // namespace ListAccess

#endif
