#ifndef ORVI_RECORDS_WORKRECORD_H
#define ORVI_RECORDS_WORKRECORD_H

#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class DOCUMENT;
class DOCUMENT_FORM;

// What the editors of projects, tasks, events, notes and timesheets share
// beyond the form base.
namespace WorkRecord {

// The current user's person id (the user cache's owner; the setting
// "db/owner" while there is no cache).
QByteArray ownerId();

// persons with the owner appended unless it is listed (ids compare as
// text); an empty owner id is never appended.
QVariantList withOwner(const QVariantList &persons);

// The people of a task, event or timesheet about to be shown: a map
// without "_id" gains the owner, and a form opened under a person gains
// that person.
void preparePersons(QVariantMap &map, const DOCUMENT_FORM *form);

// A date as the documents store it: ISO 8601 text, empty when invalid.
QVariant dateValue(const QDate &date);

// The map a timesheet, task or event made from a communication starts
// from: the communication's map with its moment as the begin date (and,
// for a timesheet, the hours since as the duration), without its own
// bookkeeping, with the owner among the persons.
QVariantMap followUpMap(QVariantMap map, const QByteArray &doctype);

// Opens the unsaved editor window of doctype filled from map; none when the
// registry has no editor for it.
DOCUMENT *openFollowUp(const QByteArray &doctype, const QVariantMap &map);

} // namespace WorkRecord

#endif
