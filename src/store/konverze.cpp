/*
 * Converts a CouchDB database in place from relation documents, whose doctype names both ends, to
 * uniform documents of doctype "link". One pass over the listing of all documents fetches each
 * candidate, writes a link with the same two ids and then removes the old document. Converted
 * documents no longer match the relation doctypes, so a repeated run passes over them.
 */
#include "store/konverze.h"

#include "database/message.h"
#include "database/request.h"

#include <QSet>
#include <QVariantMap>

// The whole conversion runs inside the constructor, which returns only after the last row.
KONVERZE::KONVERZE(const REQUEST &connection, QObject *parent) : QObject(parent)
{
    // Each entry holds exactly one hyphen, which the split into two sides below relies on.
    static const QSet<QByteArray> relations = { "company-event", "company-note", "company-person",
        "person-event", "person-note", "project-company", "project-event", "project-file", "project-note",
        "project-person", "project-project", "project-task", "project-timesheet", "task-event", "task-person",
        "task-timesheet", "timesheet-person" };

    REQUEST request;
    request.scheme = connection.scheme;
    request.hostname = connection.hostname;
    request.port = connection.port;
    request.dbname = connection.dbname;
    request.user = connection.user;
    request.password = connection.password;
    // The credentials were given by the caller; a prompt could not change
    // which database is converted.
    request.checkUnauthorized = false;
    request.caching = false;

    // The listing carries only ids and revisions, hence the separate read per document; an answer
    // without rows leaves nothing to loop over.
    const QVariantList rows
        = request.get(QByteArrayLiteral("_all_docs")).value(QStringLiteral("rows")).toList();
    for (const QVariant &rowValue : rows) {
        const QVariantMap row = rowValue.toMap();
        const QByteArray id = row.value(QStringLiteral("id")).toByteArray();
        const QByteArray rev
            = row.value(QStringLiteral("value")).toMap().value(QStringLiteral("rev")).toByteArray();
        if (id == "dbversion" || id.startsWith("_design/"))
            continue;
        const QVariantMap doc = request.get(id);
        const QByteArray doctype = doc.value(QStringLiteral("doctype")).toByteArray();
        if (!relations.contains(doctype))
            continue;

        const QByteArray linkId = request.uuid();
        if (linkId.isEmpty())
            continue;
        // For example, "task-person" gives doctype1 "task" for id1 and doctype2 "person" for id2.
        const QStringList sides = QString::fromUtf8(doctype).split(QLatin1Char('-'));
        QVariantMap link;
        link.insert(QStringLiteral("_id"), QString::fromUtf8(linkId));
        link.insert(QStringLiteral("doctype"), QStringLiteral("link"));
        link.insert(QStringLiteral("id1"), doc.value(QStringLiteral("id1")));
        link.insert(QStringLiteral("id2"), doc.value(QStringLiteral("id2")));
        link.insert(QStringLiteral("doctype1"), sides.value(0));
        link.insert(QStringLiteral("doctype2"), sides.value(1));

        MESSAGE::show(MESSAGE(tr("Conversion"),
            tr("Link document\n%1\n%2\n\nconverted to new format")
                .arg(QString::fromUtf8(id), QString::fromUtf8(doctype))));
        // The relation survives until its replacement is stored.
        if (!request.put(link).value(QStringLiteral("ok")).toBool())
            continue;
        // CouchDB deletes only the current revision, so a document changed since the listing is
        // kept.
        request.remove(id, rev);
    }
}
