#include "store/dbimport_worker.h"

#include "database/json.h"
#include "database/request.h"
#include "store/bulk_writer.h"
#include "store/fields_document.h"
#include "store/fields_person.h"
#include "store/ioorvi_p.h"
#include "store/maintenancedb_test.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryFile>
#include <QVariantMap>

namespace {

const QString idKey = QStringLiteral("_id");
const QString revKey = QStringLiteral("_rev");
const QString id1Key = QStringLiteral("id1");
const QString id2Key = QStringLiteral("id2");
// New ids have the length of the server's own (32); the rest after the
// prefix is the line's ordinal.
constexpr int idPrefixLength = 20;

} // namespace

// One line of the dump on its way to the server. A link keeps the ends it
// has in the dump until it is written.
struct DBIMPORT_worker::Entry
{
    QVariantMap doc;
    QByteArray oldId;
    bool link = false;
    int bytes = 0;
    // The line's place in the dump, from 1.
    qint64 ordinal = 0;
    QString label;
};

namespace {

// What a line holds that is no document of the program's, or empty. A
// design document carries functions that the server runs, a "_local"
// document is a server's or a replication's own, and a login of "_users"
// belongs to no working database: a dump is data, and none of them is
// written, whatever the import does with ids.
QString refusedKind(const QVariantMap &doc)
{
    const QString id = doc.value(idKey).toString();
    if (id.startsWith(QLatin1String("_design/")))
        return DBIMPORT_worker::tr("a design document");
    if (id.startsWith(QLatin1String("_local/")))
        return DBIMPORT_worker::tr("a local document of a server");
    if (id.startsWith(QLatin1String("org.couchdb.user:"))
        || doc.value(QStringLiteral("type")) == QLatin1String("user")
        || doc.contains(QStringLiteral("derived_key")) || doc.contains(QStringLiteral("password_sha")))
        return DBIMPORT_worker::tr("a login of the server's \"_users\"");
    if (id.startsWith(QLatin1Char('_')))
        return DBIMPORT_worker::tr("an id that only a server may give");
    return QString();
}

// The documents that define what others show, whose doubles every list
// would show: a custom column, a report, a security zone.
bool isDefinition(const QString &doctype)
{
    return doctype == QLatin1String("column") || doctype == QLatin1String("report")
        || doctype == QLatin1String("zone");
}

// What tells one definition from another: a column's name and the lists
// that show it, a report's name and script, a zone's name.
QString definingFields(const QVariantMap &doc)
{
    const QString doctype = doc.value(DocumentFields::doctype).toString();
    QStringList fields { doctype, doc.value(DocumentFields::name).toString().trimmed() };
    if (doctype == QLatin1String("column")) {
        QStringList doctypes;
        for (const QVariant &listed : doc.value(QStringLiteral("doctypes")).toList())
            doctypes.append(listed.toString());
        doctypes.sort();
        doctypes.removeDuplicates();
        fields.append(doctypes.join(QLatin1Char(',')));
    } else if (doctype == QLatin1String("report")) {
        fields.append(doc.value(QStringLiteral("source")).toString());
    }
    return fields.join(QLatin1Char('\n'));
}

QString labelOf(const QVariantMap &doc)
{
    const QString doctype = doc.value(DocumentFields::doctype).toString();
    if (doctype == QLatin1String("link"))
        return doc.value(DocumentFields::id).toString();
    if (doctype == QLatin1String("person"))
        return doc.value(PersonFields::firstname).toString() + QLatin1Char(' ')
            + doc.value(PersonFields::surname).toString();
    return doc.value(DocumentFields::name).toString();
}

} // namespace

// The state of one import.
struct DBIMPORT_worker::Run
{
    int total = 0;
    int done = 0;
    // Lines read so far, and the start every new id of this dump under
    // this parent shares.
    qint64 lines = 0;
    QByteArray idPrefix;
    // Old id -> the id its document was written under; only documents the
    // server took are here.
    QHash<QByteArray, QByteArray> ids;
    QList<Entry> batch;
    int batchText = 0;
    // Old ids of the documents in batch, not answered yet.
    QSet<QByteArray> batchIds;
    // Links with an end in batch: they go with the next batch.
    QList<Entry> carried;
    // Links with an end not read yet: written after the last line.
    QTemporaryFile later;
    int laterCount = 0;
    // Documents on the server that a link of the dump should hold in the
    // tree (new id -> label), and those a link on the server does hold.
    QHash<QByteArray, QString> written;
    QSet<QByteArray> expectParent;
    QSet<QByteArray> held;
    // Documents found there from an earlier run of this import, and the
    // links this import wrote or found (their ids on the server).
    QList<QByteArray> foundBefore;
    QSet<QByteArray> ownLinks;
    // The columns, reports and zones of the database (and those this import
    // writes), by id and by their defining fields; read at the first such
    // line of the dump.
    bool definitionsRead = false;
    QHash<QByteArray, QString> definitionIds; // id -> doctype
    QHash<QString, QByteArray> definitions; // defining fields -> id
    QSet<QByteArray> definitionsFound; // old ids of those found there
};

DBIMPORT_worker::DBIMPORT_worker(QObject *parent) : QObject(parent), request(new REQUEST(this))
{
    // What went wrong goes into errors(), which the caller reports once.
    request->silent = true;
}

DBIMPORT_worker::~DBIMPORT_worker() = default;

void DBIMPORT_worker::setRequest(REQUEST *given)
{
    if (m_ownsRequest)
        delete request;
    request = given;
    m_ownsRequest = false;
}

void DBIMPORT_worker::setParentId(const QByteArray &id)
{
    parentId = id;
}

void DBIMPORT_worker::finishLines(Run &run, int lines)
{
    for (int i = 0; i < lines; ++i) {
        ++run.done;
        emit rowFinished(run.done);
        emit rowFinished(run.done, run.total);
    }
}

void DBIMPORT_worker::import(QIODevice *device)
{
    Run run;
    QCryptographicHash dump(QCryptographicHash::Sha256);
    while (!device->atEnd()) {
        dump.addData(device->readLine());
        ++run.total;
    }
    emit rowCount(run.total);
    device->seek(0);
    // New ids are the dump's and the parent's prefix followed by the line's
    // ordinal: the same line of the same dump under the same parent always
    // gets the same id, and the ids of one import follow each other, so the
    // server appends them where ids of hashed content would each land
    // somewhere else in its id index.
    run.idPrefix
        = BULK_WRITER::idFor("orvi-dump\n" + dump.result().toHex() + '\n' + parentId).left(idPrefixLength);

    m_failed = 0;
    m_requests = 0;
    m_writtenDocuments = 0;
    m_writtenLinks = 0;
    m_there = 0;
    m_onlyAccepted = 0;
    m_errors.clear();
    m_outside.clear();
    m_refused.clear();
    m_definitionsThere.clear();
    // The consistency check would count the half-written dump as faults.
    if (MAINTENANCEDB_TEST::instance())
        MAINTENANCEDB_TEST::instance()->setDisabled(true);
    while (!device->atEnd())
        readLine(run, device->readLine());
    while (!run.batch.isEmpty() || !run.carried.isEmpty())
        flush(run);

    if (run.laterCount) {
        run.later.seek(0);
        while (!run.later.atEnd()) {
            Entry entry;
            // "<ordinal> <link>" (see addLink()).
            QByteArray line = run.later.readLine();
            const int space = line.indexOf(' ');
            entry.ordinal = line.left(space).toLongLong();
            line.remove(0, space + 1);
            entry.doc = Json::parse(line).toMap();
            entry.oldId = entry.doc.value(idKey).toString().toUtf8();
            entry.link = true;
            entry.bytes = line.size();
            addLink(run, entry, true);
        }
        flush(run);
    }
    for (auto it = run.written.constBegin(); it != run.written.constEnd(); ++it) {
        if (run.expectParent.contains(it.key()) && !run.held.contains(it.key()))
            m_outside.append(QStringLiteral("%1 (%2)").arg(it.value(), QString::fromUtf8(it.key())));
    }
    m_outside.sort();
    if (!run.foundBefore.isEmpty()) {
        // An earlier run was cut short: the maintenance may have hung its
        // documents under the root meanwhile.
        BULK_WRITER writer(*request);
        writer.takeOffRoot(run.foundBefore, run.ownLinks);
        m_requests += writer.requests();
        m_errors += writer.errors();
        m_onlyAccepted += writer.onlyAccepted();
    }
    if (MAINTENANCEDB_TEST::instance())
        MAINTENANCEDB_TEST::instance()->reload();
}

void DBIMPORT_worker::readLine(Run &run, const QByteArray &line)
{
    ++run.lines;
    // A blank line holds no document: nothing to write, nothing lost.
    if (line.trimmed().isEmpty()) {
        finishLines(run, 1);
        return;
    }
    bool ok = false;
    const QVariant parsed = Json::parse(line, &ok);
    if (!ok || parsed.userType() != QMetaType::QVariantMap) {
        ++m_failed;
        finishLines(run, 1);
        return;
    }
    Entry entry;
    entry.doc = parsed.toMap();
    entry.bytes = line.size();
    entry.ordinal = run.lines;
    const QVariant id = entry.doc.value(idKey);
    const QString doctype = entry.doc.value(QStringLiteral("doctype")).toString();
    entry.label = labelOf(entry.doc);
    emit rowId(entry.label);

    // Only a text is an id; a deletion in a dump is no document to write.
    if (id.userType() != QMetaType::QString || id.toString().isEmpty()
        || entry.doc.value(QStringLiteral("_deleted")).toBool()) {
        ++m_failed;
        finishLines(run, 1);
        return;
    }
    const QString refusal = refusedKind(entry.doc);
    if (!refusal.isEmpty()) {
        ++m_failed;
        m_refused.append(tr("line %1: %2 (%3)").arg(run.lines).arg(id.toString(), refusal));
        finishLines(run, 1);
        return;
    }
    entry.oldId = id.toString().toUtf8();
    if (newIds && entry.oldId == IoorviPrivate::rootId) {
        finishLines(run, 1);
        return;
    }
    entry.doc.remove(revKey);
    entry.link = doctype == QLatin1String("link");
    const QByteArray there = definitionThere(run, entry);
    if (!there.isEmpty()) {
        const QString doctype = entry.doc.value(DocumentFields::doctype).toString();
        const QString kind = doctype == QLatin1String("column") ? tr("custom column")
            : doctype == QLatin1String("report")                ? tr("report")
                                                                : tr("zone");
        m_definitionsThere.append(QStringLiteral("%1 \"%2\"").arg(kind, entry.label));
        run.definitionsFound.insert(entry.oldId);
        // Links of the dump to it go to the one that is there.
        if (newIds)
            run.ids.insert(entry.oldId, there);
        finishLines(run, 1);
        return;
    }
    if (newIds && entry.link) {
        addLink(run, entry, false);
        return;
    }
    run.batch.append(entry);
    run.batchText += entry.bytes;
    if (!entry.link)
        run.batchIds.insert(entry.oldId);
    if (run.batch.size() >= batchLines || run.batchText >= batchBytes)
        flush(run);
}

// Puts a link where it can be written with settled ends: into the batch,
// behind the batch that holds one of its ends, or after the last line when
// an end has not been read yet. At the end of the dump every end is
// settled; an end without a written document keeps its old id.
void DBIMPORT_worker::addLink(Run &run, Entry entry, bool final)
{
    bool waitsForBatch = false;
    bool waitsForLater = false;
    for (const QString &key : { id1Key, id2Key }) {
        const QByteArray end = entry.doc.value(key).toString().toUtf8();
        if (end == IoorviPrivate::rootId || run.ids.contains(end))
            continue;
        if (run.batchIds.contains(end))
            waitsForBatch = true;
        else if (relink && !final)
            waitsForLater = true;
    }
    if (waitsForLater) {
        if (!run.later.isOpen() && !run.later.open()) {
            // Without a place to wait the link goes as it is.
            waitsForLater = false;
        } else {
            run.later.write(QByteArray::number(entry.ordinal) + ' ' + Json::serialize(entry.doc) + '\n');
            ++run.laterCount;
            return;
        }
    }
    if (waitsForBatch) {
        run.carried.append(entry);
        return;
    }
    run.batch.append(entry);
    run.batchText += entry.bytes;
    if (run.batch.size() >= batchLines || run.batchText >= batchBytes)
        flush(run);
}

void DBIMPORT_worker::flush(Run &run)
{
    writeBatch(run);
    // The links that waited for that batch have settled ends now.
    while (!run.carried.isEmpty()) {
        QList<Entry> carried;
        carried.swap(run.carried);
        for (const Entry &entry : qAsConst(carried))
            addLink(run, entry, false);
    }
}

void DBIMPORT_worker::writeBatch(Run &run)
{
    if (run.batch.isEmpty())
        return;
    QList<Entry> batch;
    batch.swap(run.batch);
    run.batchText = 0;

    QVariantList docs;
    QList<int> sent;
    QList<QByteArray> writtenIds;
    for (int i = 0; i < batch.size(); ++i) {
        const Entry &entry = batch.at(i);
        QVariantMap doc = entry.doc;
        QByteArray id = entry.oldId;
        if (newIds) {
            if (entry.link) {
                // A link whose end is neither "root" nor a document of this
                // dump would tie the new documents to whatever the target
                // database holds under that id: it is not written.
                bool settled = true;
                for (const QString &key : { id1Key, id2Key }) {
                    const QByteArray end = doc.value(key).toString().toUtf8();
                    if (end != IoorviPrivate::rootId && !run.ids.contains(end))
                        settled = false;
                }
                if (!settled) {
                    ++m_failed;
                    continue;
                }
                // A definition that was there keeps its place in the tree.
                if (doc.value(id1Key).toString().toUtf8() == IoorviPrivate::rootId
                    && run.definitionsFound.contains(doc.value(id2Key).toString().toUtf8()))
                    continue;
                for (const QString &key : { id1Key, id2Key }) {
                    const QByteArray end = doc.value(key).toString().toUtf8();
                    // The chosen parent stands for "root"; it is an id of
                    // the target database, never one of the dump.
                    if (end == IoorviPrivate::rootId)
                        doc.insert(key, QString::fromUtf8(parentId));
                    else if (run.ids.contains(end))
                        doc.insert(key, QString::fromUtf8(run.ids.value(end)));
                }
                run.expectParent.insert(doc.value(id2Key).toString().toUtf8());
            }
            // The same line of the same dump under the same parent always
            // gets the same id, zero-padded so that the ids sort as the
            // lines do.
            id = run.idPrefix + QByteArray::number(entry.ordinal).rightJustified(32 - idPrefixLength, '0');
            doc.insert(idKey, QString::fromUtf8(id));
        }
        request->touchIds(doc);
        docs.append(doc);
        sent.append(i);
        writtenIds.append(id);
    }

    BULK_WRITER writer(*request);
    writer.setIdsFromContent(newIds || takenIdsFound);
    const QList<bool> written = writer.write(docs, writtenIds);
    m_requests += writer.requests();
    m_errors += writer.errors();
    m_onlyAccepted += writer.onlyAccepted();
    for (int k = 0; k < sent.size(); ++k) {
        if (!written.at(k)) {
            ++m_failed;
            continue;
        }
        const Entry &entry = batch.at(sent.at(k));
        if (writer.wasThere(k))
            ++m_there;
        else if (entry.link)
            ++m_writtenLinks;
        else
            ++m_writtenDocuments;
        if (entry.link) {
            run.held.insert(docs.at(k).toMap().value(id2Key).toString().toUtf8());
            run.ownLinks.insert(writtenIds.at(k));
        } else {
            if (writer.wasThere(k))
                run.foundBefore.append(writtenIds.at(k));
            run.written.insert(writtenIds.at(k), entry.label);
            if (newIds)
                run.ids.insert(entry.oldId, writtenIds.at(k));
        }
    }
    run.batchIds.clear();
    finishLines(run, batch.size());
}

QByteArray DBIMPORT_worker::definitionThere(Run &run, const Entry &entry)
{
    const QString doctype = entry.doc.value(DocumentFields::doctype).toString();
    if (entry.link || !isDefinition(doctype))
        return QByteArray();
    readDefinitions(run);
    if (run.definitionIds.value(entry.oldId) == doctype)
        return entry.oldId;
    const QString fields = definingFields(entry.doc);
    const QByteArray found = run.definitions.value(fields);
    if (!found.isEmpty())
        return found;
    // A second one in the dump itself is the first one's double.
    const QByteArray id = newIds
        ? run.idPrefix + QByteArray::number(entry.ordinal).rightJustified(32 - idPrefixLength, '0')
        : entry.oldId;
    run.definitions.insert(fields, id);
    run.definitionIds.insert(id, doctype);
    return QByteArray();
}

void DBIMPORT_worker::readDefinitions(Run &run)
{
    if (run.definitionsRead)
        return;
    run.definitionsRead = true;
    for (const char *view : { "columns", "reports-only", "zones-only" }) {
        ++m_requests;
        QueryItems query;
        query.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
        QVariantList rows;
        if (!IoorviPrivate::rowsOf(request->get(IoorviPrivate::viewPath(view), query), &rows)) {
            // Without them a definition the database holds is written
            // again: a double in a list, nothing lost.
            m_errors.append(tr("Whether the database holds the custom columns, reports and zones of the "
                               "dump already could not be read (%1); they were written.")
                                .arg(request->lastError()));
            return;
        }
        for (const QVariant &item : qAsConst(rows)) {
            const QVariantMap doc = item.toMap().value(QStringLiteral("doc")).toMap();
            const QByteArray id = doc.value(idKey).toString().toUtf8();
            const QString doctype = doc.value(DocumentFields::doctype).toString();
            if (id.isEmpty() || !isDefinition(doctype))
                continue;
            run.definitionIds.insert(id, doctype);
            run.definitions.insert(definingFields(doc), id);
        }
    }
}
