#include "records/workrecord.h"

#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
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
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

} // namespace WorkRecord
