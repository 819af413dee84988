/*
 * Writes the persons a derived importer reads, in batches, from a thread of their own.
 * startImport() moves the object into its thread, where import() calls importRecords(); that
 * queues persons through addPerson(), and writeBatch() sends them, then their links to the
 * project. A failed request ends in stop(), after which stopped() is true and addPerson() ignores
 * further persons. The counters and failure lists gathered on the way are what report() turns into
 * text, so they are read once the thread has finished.
 */
#include "import/import_data_plugin.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/request.h"
#include "database/usercache.h"
#include "store/bulk_writer.h"
#include "store/fields_person.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

IMPORT_DATA_plugin::IMPORT_DATA_plugin(QTextStream *stream, const QByteArray &projectId)
    : stream(stream), projectId(QString::fromUtf8(projectId))
{
    // Imported persons get the zones of the user who imports them; the
    // cache is read here, in the GUI thread.
    if (orvi::userCache) {
        // Without a cache the list stays empty, and persons are written with an empty zone list.
        for (const QVariant &zone : orvi::userCache->zones())
            m_zones.append(zone.toString());
    }
}

IMPORT_DATA_plugin::~IMPORT_DATA_plugin()
{
    // Destroying a QThread that still runs aborts the program. The interruption makes stopped()
    // true for the readers, quit() ends the event loop, and wait() blocks until the thread is
    // done.
    requestInterruption();
    quit();
    wait();
}

void IMPORT_DATA_plugin::startImport()
{
    start();
    // A slot runs in the thread its object lives in, so without this move import() would run in
    // the caller's thread and block it.
    moveToThread(this);
    QTimer::singleShot(100, this, &IMPORT_DATA_plugin::import);
}

void IMPORT_DATA_plugin::import()
{
    importRecords();
    if (!stopped())
        writeBatch();
    // Back to the thread that made the importer, so that it can be deleted
    // there once this thread has ended.
    moveToThread(QCoreApplication::instance()->thread());
    quit();
}

void IMPORT_DATA_plugin::addPerson(const QVariantMap &person, const QString &where)
{
    if (stopped())
        return;
    QVariantMap doc = person;
    doc.insert(PersonFields::doctype, QStringLiteral("person"));
    // Equal records of one file are told apart by their count.
    const QByteArray key = "orvi-import\n" + projectId.toUtf8() + '\n' + Json::serialize(doc);
    // Two equal records get the counts 0 and 1 and so different ids, and reading the same file
    // again gives the same two. The zones are added only after the key is made, so a user with
    // other zones still arrives at the same ids.
    const int occurrence = m_seen.value(key);
    m_seen.insert(key, occurrence + 1);
    doc.insert(PersonFields::zone, m_zones);
    m_pending.append({ doc, where, BULK_WRITER::idFor(key + '\n' + QByteArray::number(occurrence)) });
    if (m_pending.size() >= batchRecords)
        writeBatch();
}

void IMPORT_DATA_plugin::fail(const QString &where, const QString &reason)
{
    m_failures.append({ where, reason });
}

// Unlike fail(), this leaves isClean() true: the data was kept, only elsewhere.
void IMPORT_DATA_plugin::keepInDescription(const QString &where, const QString &what)
{
    m_kept.append({ where, what });
}

// Lists the pending persons from index from on as not written, then empties the queue. The reason
// must not be empty, because stopped() looks for text in m_stopped.
void IMPORT_DATA_plugin::stop(const QString &reason, int from)
{
    m_stopped = reason;
    for (int k = from; k < m_pending.size(); ++k)
        m_failures.append({ m_pending.at(k).where, tr("not written, the import stopped") });
    m_pending.clear();
}

void IMPORT_DATA_plugin::writeBatch()
{
    if (m_pending.isEmpty())
        return;
    const int count = m_pending.size();
    const QString at = m_pending.first().where;

    // The importer's thread has no window: failures end up in the report.
    REQUEST request;
    request.silent = true;
    BULK_WRITER writer(request);
    writer.setIdsFromContent(true);
    // However the batch ends, what the server only accepted is counted.
    const auto countAccepted = qScopeGuard([this, &writer] { m_onlyAccepted += writer.onlyAccepted(); });

    QVariantList persons;
    QList<QByteArray> personIds;
    for (int k = 0; k < count; ++k) {
        QVariantMap doc = m_pending.at(k).person;
        doc.insert(PersonFields::id, QString::fromUtf8(m_pending.at(k).id));
        persons.append(doc);
        personIds.append(m_pending.at(k).id);
    }
    const QList<bool> taken = writer.write(persons, personIds);
    if (writer.requestFailed()) {
        stop(tr("writing the persons from %1 on failed: %2").arg(at, writer.errors().value(0)), 0);
        return;
    }

    QVariantList links;
    QList<QByteArray> linkIds;
    // Maps a link's place in its request to its person's place in the batch. If person 1 of 0, 1,
    // 2 is refused, linked holds 0 and 2, and linksTaken.value(1) speaks of person 2.
    QList<int> linked;
    QSet<int> foundThere;
    for (int k = 0; k < count; ++k) {
        if (!taken.value(k)) {
            m_failures.append(
                { m_pending.at(k).where, tr("refused by the server: %1").arg(writer.reasonOf(k)) });
            continue;
        }
        if (writer.wasThere(k)) {
            ++m_there;
            foundThere.insert(k);
        } else
            ++m_written;
        // Made from the project and the person's id, so a repeated import names the same link
        // again.
        const QByteArray linkId
            = BULK_WRITER::idFor("orvi-import-link\n" + projectId.toUtf8() + '\n' + personIds.at(k));
        QVariantMap link;
        link.insert(DocumentFields::id, QString::fromUtf8(linkId));
        link.insert(DocumentFields::doctype, QStringLiteral("link"));
        link.insert(QStringLiteral("id1"), projectId);
        link.insert(QStringLiteral("doctype1"), QStringLiteral("project"));
        link.insert(QStringLiteral("id2"), QString::fromUtf8(personIds.at(k)));
        link.insert(QStringLiteral("doctype2"), QStringLiteral("person"));
        links.append(link);
        linkIds.append(linkId);
        linked.append(k);
    }
    const QList<bool> linksTaken = writer.write(links, linkIds);
    const bool linksFailed = writer.requestFailed();
    // Persons of an earlier run of this import that was cut short: the
    // maintenance may have hung them under the root meanwhile.
    QList<QByteArray> foundBefore;
    QSet<QByteArray> ownLinks;
    for (int n = 0; n < linked.size(); ++n) {
        if (!linksTaken.value(n))
            continue;
        // Only persons whose link was taken get this far, so one without a link is not taken off
        // the root.
        ownLinks.insert(linkIds.at(n));
        if (foundThere.contains(linked.at(n)))
            foundBefore.append(personIds.at(linked.at(n)));
    }
    if (!foundBefore.isEmpty()) {
        // Remembers how many errors there were, so that only those added by takeOffRoot() are
        // reported.
        const int errors = writer.errors().size();
        writer.takeOffRoot(foundBefore, ownLinks);
        for (const QString &error : writer.errors().mid(errors))
            m_failures.append({ at, error });
    }
    for (int n = 0; n < linked.size(); ++n) {
        if (!linksTaken.value(n)) {
            const Pending &p = m_pending.at(linked.at(n));
            const QString name = (p.person.value(PersonFields::firstname).toString() + QLatin1Char(' ')
                + p.person.value(PersonFields::surname).toString())
                                     .trimmed();
            const QString id = QString::fromUtf8(personIds.at(linked.at(n)));
            m_unlinked.append({ p.where, name.isEmpty() ? id : QStringLiteral("%1 (%2)").arg(name, id) });
        }
    }
    if (linksFailed) {
        // The persons themselves are dealt with by now, so from is count and none is listed as not
        // written. This has to follow the loop above, which still reads m_pending.
        stop(tr("writing the links of the persons from %1 on failed: %2").arg(at, writer.errors().value(0)),
            count);
        return;
    }
    m_pending.clear();
}

QString IMPORT_DATA_plugin::report() const
{
    QStringList parts;
    parts.append(tr("%n person(s) imported.", nullptr, m_written));
    if (m_there > 0)
        parts.append(tr(
            "%n person(s) were there from an earlier import and were not written again.", nullptr, m_there));
    if (m_onlyAccepted > 0)
        parts.append(
            tr("The database server has only accepted %n of the writes of this import (persons and "
               "their links; its answer was 202 Accepted): it has not confirmed that it keeps them on "
               "as many of its copies as it promises, so a failure of the server that holds them now "
               "may still lose them. Once all the servers of the database run again, check the "
               "imported persons; importing the same file again under the same project then writes "
               "what is missing.",
                nullptr, m_onlyAccepted));
    if (!m_stopped.isEmpty())
        parts.append(tr("The import stopped: %1").arg(m_stopped));
    // Adds a heading with one "where: reason" line per item, or nothing at all for an empty list.
    const auto section = [&parts](const QString &heading, const QList<Failure> &items) {
        if (items.isEmpty())
            return;
        QStringList lines { heading };
        for (const Failure &f : items)
            lines.append(QStringLiteral("%1: %2").arg(f.where, f.reason));
        parts.append(lines.join(QLatin1Char('\n')));
    };
    section(tr("Not imported:"), m_failures);
    section(tr("Imported but not linked under the project, so outside the project tree; importing "
               "the same file again under the same project links them:"),
        m_unlinked);
    section(tr("Kept in the description:"), m_kept);
    return parts.join(QStringLiteral("\n\n"));
}
