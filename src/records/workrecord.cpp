/*
 * Prepares the maps that the editors of work records start from: it fills in the people, turns
 * dates into stored text and derives a follow-up record from a communication. ownerId() feeds
 * withOwner(), which both preparePersons() and followUpMap() use to add the current user.
 * openFollowUp() puts such a map into a fresh editor window.
 */
#include "records/workrecord.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "document/document.h"
#include "document/document_form.h"

#include <QDate>

namespace WorkRecord {

QByteArray ownerId()
{
    if (orvi::userCache)
        return orvi::userCache->owner;
    return MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray();
}

QVariantList withOwner(const QVariantList &persons)
{
    QVariantList result = persons;
    const QString owner = QString::fromUtf8(ownerId());
    if (owner.isEmpty())
        return result;
    // toString() makes the comparison work whether an id is held as text or as bytes.
    for (const QVariant &id : persons) {
        if (id.toString() == owner)
            return result;
    }
    result.append(owner.toUtf8());
    return result;
}

void preparePersons(QVariantMap &map, const DOCUMENT_FORM *form)
{
    const QString persons = QStringLiteral("persons");
    if (map.value(QStringLiteral("_id")).toString().isEmpty())
        map.insert(persons, withOwner(map.value(persons).toList()));
    if (form->parentDoctype == "person" && !form->parentId.isEmpty()) {
        QVariantList list = map.value(persons).toList();
        list.append(form->parentId);
        map.insert(persons, list);
    }
}

QVariant dateValue(const QDate &date)
{
    // Both branches are QString, so an invalid date yields an empty string and not an invalid
    // QVariant.
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QVariantMap followUpMap(QVariantMap map, const QByteArray &doctype)
{
    const QDateTime when = map.value(QStringLiteral("datetime")).toDateTime();
    if (doctype == "task" || doctype == "timesheet")
        map.insert(QStringLiteral("begindate"), map.value(QStringLiteral("datetime")));
    // Dividing by 3600.0 keeps the fraction: a moment 5400 seconds ago gives 1.5 hours. An
    // unusable datetime gives 0.
    if (doctype == "timesheet")
        map.insert(QStringLiteral("duration"), when.isValid() ? when.secsTo(Clock::now()) / 3600.0 : 0.0);
    // The new record is the current user's own, made now: nothing of the
    // communication's bookkeeping goes with it.
    for (const char *key : { "_id", "_rev", "_attachments", "creator", "ctime", "mtime" })
        map.remove(QString::fromLatin1(key));
    map.insert(QStringLiteral("persons"), withOwner(map.value(QStringLiteral("persons")).toList()));
    return map;
}

DOCUMENT *openFollowUp(const QByteArray &doctype, const QVariantMap &map)
{
    DOCUMENT *target = DOCUMENT::create(nullptr, doctype);
    if (!target)
        return nullptr;
    target->show();
    // Loading with empty ids comes first, so that the values of map are the last ones put into the
    // form; the title is read after them.
    target->slotLoad(QByteArray(), QByteArray());
    if (target->form) {
        target->form->fromMap(map);
        target->setWindowTitle(target->form->title());
    }
    return target;
}

} // namespace WorkRecord
