#include "store/db_create.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "store/db_views.h"
#include "store/dbimport_worker.h"
#include "store/foreign_designs.h"
#include "store/konverze.h"

#include <QFile>
#include <QVariantMap>

namespace {

QString designId()
{
    return QStringLiteral("_design/lists");
}

} // namespace

DB_CREATE::DB_CREATE(QObject *parent) : QObject(parent) { }

DB_CREATE::~DB_CREATE() = default;

void DB_CREATE::setConnection(const QByteArray &hostname_, int port_, bool ssl_, const QByteArray &database_,
    const QByteArray &user_, const QByteArray &password_)
{
    hostname = hostname_;
    port = port_;
    ssl = ssl_;
    database = database_;
    user = user_;
    password = password_;
}

void DB_CREATE::connect(REQUEST *request) const
{
    request->scheme = ssl ? QStringLiteral("https") : QStringLiteral("http");
    request->hostname = QString::fromUtf8(hostname);
    request->port = port;
    request->dbname = QString::fromUtf8(database);
    request->user = QString::fromUtf8(user);
    request->password = QString::fromUtf8(password);
}

bool DB_CREATE::create(const QByteArray &hostname_, int port_, bool ssl_, const QByteArray &database_,
    const QByteArray &user_, const QByteArray &password_)
{
    setConnection(hostname_, port_, ssl_, database_, user_, password_);
    m_refused = false;
    REQUEST request(this);
    connect(&request);
    request.silent = true;
    request.checkUnauthorized = false;
    request.caching = false;

    const QVariantMap answer = request.get(QByteArrayLiteral("dbversion"));
    const QString error = answer.value(QStringLiteral("error")).toString();
    if (error == QLatin1String("unauthorized") || error == QLatin1String("forbidden")) {
        m_refused = true;
        return false;
    }
    // An unreachable server answers nothing at all, not even an error.
    if (answer.isEmpty())
        return false;

    if (!error.isEmpty()) {
        // Only a missing database is created. A database that exists but
        // whose "dbversion" cannot be read is treated as version 0 below.
        const QVariantMap db = request.get(QByteArray());
        const QString dbError = db.value(QStringLiteral("error")).toString();
        if (db.isEmpty() || (!dbError.isEmpty() && dbError != QLatin1String("not_found"))) {
            m_refused = dbError == QLatin1String("unauthorized") || dbError == QLatin1String("forbidden");
            return false;
        }
        if (dbError == QLatin1String("not_found")) {
            emit sigLabel(tr("Creating new database"));
            if (!createDatabase())
                return false;
            emit sigLabel(tr("Creating database structures"));
            // The server made the database for these credentials, so they
            // administer it: no access check is needed before the upload.
            const bool ready = m_madeHere ? upload(request) : createDesign();
            if (orvi::userCache)
                orvi::userCache->reload();
            return ready;
        }
    }

    const int version = answer.value(QStringLiteral("dbversion")).toInt();
    // Version 0 as the creation writes it: the initial data may be only in
    // part.
    if (answer.contains(QStringLiteral("dbversion")) && version == 0) {
        emit sigLabel(tr("Creating new database"));
        if (!importInitialData(request))
            return false;
    }
    if (version <= 199) {
        KONVERZE konverze(request, this);
    }
    const bool current = holdsCurrent(version, request.get(QByteArrayLiteral("_design/lists")));
    bool ready = current;
    if (!current) {
        emit sigLabel(tr("Updating database structures"));
        ready = createDesign();
    }
    if (orvi::userCache)
        orvi::userCache->reload();
    return ready;
}

bool DB_CREATE::holdsCurrent(int version, const QVariantMap &design)
{
    if (design.contains(QStringLiteral("error")) || version < structureVersion)
        return false;
    // A database of this version holds every function of the resource; one
    // that misses some had an upload cut short before the version was kept
    // apart from it, and gets them at the next create(). A newer version's
    // views stay.
    return version > structureVersion || withResourceViews(design) == design;
}

bool DB_CREATE::isReady(REQUEST &request)
{
    const QVariantMap version = request.get(QByteArrayLiteral("dbversion"));
    if (version.contains(QStringLiteral("error")) || !version.contains(QStringLiteral("dbversion")))
        return false;
    return holdsCurrent(
        version.value(QStringLiteral("dbversion")).toInt(), request.get(QByteArrayLiteral("_design/lists")));
}

void DB_CREATE::recreate(const QByteArray &hostname_, int port_, bool ssl_, const QByteArray &database_,
    const QByteArray &user_, const QByteArray &password_)
{
    setConnection(hostname_, port_, ssl_, database_, user_, password_);
    createDesign();
}

bool DB_CREATE::createDatabase()
{
    m_madeHere = false;
    REQUEST request(this);
    connect(&request);
    request.silent = true;
    request.checkUnauthorized = false;
    request.caching = false;

    // A database the server refuses to make gets nothing written into it;
    // one made meanwhile by someone else ("file_exists") is filled all the
    // same. Without an answer the database itself tells whether it was made.
    const QVariantMap made = request.putRaw(QByteArray(), QByteArray());
    const QString error = made.value(QStringLiteral("error")).toString();
    m_madeHere = made.value(QStringLiteral("ok")).toBool();
    if (!m_madeHere && error != QLatin1String("file_exists")) {
        if (!made.isEmpty()
            || request.get(QByteArray()).value(QStringLiteral("db_name")).toString().isEmpty()) {
            m_refused = error == QLatin1String("unauthorized") || error == QLatin1String("forbidden");
            return false;
        }
        m_madeHere = true;
    }
    // Version 0 marks a creation under way: create() takes it up again
    // from there. A database that cannot be marked is given back empty, so
    // that the next attempt makes it anew.
    QVariantMap version;
    version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
    version.insert(QStringLiteral("dbversion"), 0);
    if (!request.put(version).value(QStringLiteral("ok")).toBool()
        && !request.get(QByteArrayLiteral("dbversion")).contains(QStringLiteral("_id"))) {
        if (m_madeHere)
            request.removeDatabase(database);
        return false;
    }
    return importInitialData(request);
}

bool DB_CREATE::importInitialData(REQUEST &request)
{
    QFile dump(QStringLiteral(":/orvi.dump.json"));
    if (!dump.open(QIODevice::ReadOnly))
        return false;
    DBIMPORT_worker worker;
    QObject::connect(
        &worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished), this, &DB_CREATE::sigProgress);
    worker.setRequest(&request);
    worker.relink = false;
    worker.newIds = false;
    worker.takenIdsFound = true;
    worker.setParentId(QByteArrayLiteral("root"));
    worker.import(&dump);
    return worker.failed() == 0;
}

bool DB_CREATE::createDesign()
{
    REQUEST request;
    connect(&request);
    request.checkUnauthorized = false;
    request.caching = false;
    if (!request.checkAccess(REQUEST::AccessDbAdmin))
        return false;
    return upload(request);
}

bool DB_CREATE::upload(REQUEST &request)
{
    request.silent = true;
    request.caching = false;
    QFile resource(DB_VIEWS::resourcePath());
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = resource.readAll();
    const QVariantMap views = DB_VIEWS::views(text, QByteArrayLiteral("lists"));
    if (views.isEmpty())
        return false;
    if (keepForeignDesign && !FOREIGN_DESIGNS::differences(request.get(designId().toUtf8())).isEmpty())
        return false;
    // The whole resource is read before the one write; the progress goes
    // through its lines as before.
    const int lines = text.count('\n') + (text.endsWith('\n') ? 0 : 1);
    for (int line = 1; line <= lines; ++line)
        emit sigProgress(line, lines);
    return uploadDesign(request, views) && writeVersion(request);
}

bool DB_CREATE::uploadDesign(REQUEST &request, const QVariantMap &views)
{
    const QByteArray path = designId().toUtf8();
    // A write that meets another one (a second program setting up the same
    // database) is made again on top of what that one stored.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QVariantMap stored = request.get(path);
        const bool exists = stored.contains(QStringLiteral("_id"));
        if (!exists && stored.value(QStringLiteral("error")).toString() != QLatin1String("not_found"))
            return false;
        const QVariantMap doc = withViews(exists ? stored : QVariantMap(), views);
        if (exists && doc == stored)
            return true;
        const QVariantMap answer = request.put(doc);
        if (answer.value(QStringLiteral("ok")).toBool())
            return true;
        // Without an answer the write may still have been carried out:
        // what the server holds now tells.
        const QVariantMap now = request.get(path);
        if (now.contains(QStringLiteral("_id")) && withViews(now, views) == now)
            return true;
        if (answer.value(QStringLiteral("error")).toString() != QLatin1String("conflict"))
            return false;
    }
    return false;
}

bool DB_CREATE::writeVersion(REQUEST &request)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QVariantMap stored = request.get(QByteArrayLiteral("dbversion"));
        const bool exists = stored.contains(QStringLiteral("_id"));
        if (!exists && stored.value(QStringLiteral("error")).toString() != QLatin1String("not_found"))
            return false;
        if (stored.value(QStringLiteral("dbversion")).toInt() >= structureVersion)
            return true;
        QVariantMap version;
        version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
        if (exists)
            version.insert(QStringLiteral("_rev"), stored.value(QStringLiteral("_rev")));
        version.insert(QStringLiteral("dbversion"), structureVersion);
        const QVariantMap answer = request.put(version);
        if (answer.value(QStringLiteral("ok")).toBool())
            return true;
        // A refusal is read back once: a write carried out without an
        // answer shows there. A conflict, or no answer, goes round again.
        const QString error = answer.value(QStringLiteral("error")).toString();
        if (!error.isEmpty() && error != QLatin1String("conflict")) {
            return request.get(QByteArrayLiteral("dbversion")).value(QStringLiteral("dbversion")).toInt()
                >= structureVersion;
        }
    }
    return false;
}

QVariantMap DB_CREATE::withResourceViews(const QVariantMap &doc)
{
    return withViews(doc, DB_VIEWS::views());
}

QVariantMap DB_CREATE::publishedDesign(const QVariantMap &stored)
{
    QVariantMap published = withResourceViews(QVariantMap());
    if (stored.contains(QStringLiteral("_rev")))
        published.insert(QStringLiteral("_rev"), stored.value(QStringLiteral("_rev")));
    return published;
}

QVariantMap DB_CREATE::withViews(const QVariantMap &doc, const QVariantMap &views)
{
    QVariantMap result = doc;
    if (result.isEmpty()) {
        result.insert(QStringLiteral("_id"), designId());
        result.insert(QStringLiteral("language"), QStringLiteral("javascript"));
    }
    QVariantMap all = result.value(QStringLiteral("views")).toMap();
    for (auto view = views.constBegin(); view != views.constEnd(); ++view) {
        QVariantMap functions = all.value(view.key()).toMap();
        const QVariantMap given = view.value().toMap();
        for (auto function = given.constBegin(); function != given.constEnd(); ++function)
            functions.insert(function.key(), function.value());
        all.insert(view.key(), functions);
    }
    result.insert(QStringLiteral("views"), all);
    return result;
}
