/*
 * Finds the projects linked with a document through a view, reads each one by its id and emits the
 * readable ones in a single signal.
 */
#include "phonelink/document_phonecall_worker.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"

#include <QVariantMap>

void DOCUMENT_PHONECALL_worker::readProjects(const QByteArray &parentId, const QByteArray &doctype)
{
    REQUEST request;
    // A doctype of "person" asks the view "person-project"; the key has to be JSON, so the id goes
    // in with its quotes.
    const QByteArray view = "_design/lists/_view/" + doctype + "-project";
    const QVariantList rows
        = request.get(view, { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(parentId)) } })
              .value(QStringLiteral("rows"))
              .toList();
    QVariantList result;
    for (const QVariant &row : rows) {
        const QByteArray id = row.toMap().value(QStringLiteral("value")).toByteArray();
        if (id.isEmpty())
            continue;
        const QVariantMap doc = request.get(id);
        // A project that cannot be read, or that the user may not see, is
        // no place to file a call.
        if (doc.value(QStringLiteral("doctype")).toString() != QLatin1String("project"))
            continue;
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(doc.value(QStringLiteral("zone")).toList()))
            continue;
        result.append(QVariantMap { { QStringLiteral("id"), doc.value(QStringLiteral("_id")).toByteArray() },
            { QStringLiteral("name"), doc.value(QStringLiteral("name")).toString() } });
    }
    // Emitted for an empty result too, so the receiver can clear what it showed before.
    emit projects(result);
}
