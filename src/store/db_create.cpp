#include "store/db_create.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "store/dbimport_worker.h"
#include "store/konverze.h"

#include <QFile>
#include <QRegularExpression>
#include <QVariantMap>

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
            createDesign();
            if (orvi::userCache)
                orvi::userCache->reload();
            return isReady(request);
        }
    }

    const int version = answer.value(QStringLiteral("dbversion")).toInt();
    if (version <= 199) {
        KONVERZE konverze(request, this);
    }
    const QVariantMap design = request.get(QByteArrayLiteral("_design/lists"));
    const bool current = !design.contains(QStringLiteral("error")) && version >= structureVersion;
    if (!current) {
        emit sigLabel(tr("Updating database structures"));
        createDesign();
    }
    if (orvi::userCache)
        orvi::userCache->reload();
    // What was read above already proves a current database; after an
    // upload only reading it back does (the writes may have been refused).
    return current || isReady(request);
}

bool DB_CREATE::isReady(REQUEST &request)
{
    const QVariantMap version = request.get(QByteArrayLiteral("dbversion"));
    if (version.contains(QStringLiteral("error"))
        || version.value(QStringLiteral("dbversion")).toInt() < structureVersion)
        return false;
    const QVariantMap design = request.get(QByteArrayLiteral("_design/lists"));
    return !design.contains(QStringLiteral("error")) && design.contains(QStringLiteral("_id"));
}

void DB_CREATE::recreate(const QByteArray &hostname_, int port_, bool ssl_, const QByteArray &database_,
    const QByteArray &user_, const QByteArray &password_)
{
    setConnection(hostname_, port_, ssl_, database_, user_, password_);
    createDesign();
}

bool DB_CREATE::createDatabase()
{
    REQUEST request(this);
    connect(&request);
    request.silent = true;
    request.checkUnauthorized = false;
    request.caching = false;

    // A database the server refuses to make gets nothing written into it;
    // one made meanwhile by someone else ("file_exists") is filled all the same.
    const QVariantMap made = request.putRaw(QByteArray(), QByteArray());
    const QString error = made.value(QStringLiteral("error")).toString();
    if (!made.value(QStringLiteral("ok")).toBool() && error != QLatin1String("file_exists")) {
        m_refused = error == QLatin1String("unauthorized") || error == QLatin1String("forbidden");
        return false;
    }
    QVariantMap version;
    version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
    version.insert(QStringLiteral("dbversion"), 0);
    request.put(version);

    QFile dump(QStringLiteral(":/orvi.dump.json"));
    if (!dump.open(QIODevice::ReadOnly))
        return true;
    DBIMPORT_worker worker;
    QObject::connect(
        &worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished), this, &DB_CREATE::sigProgress);
    worker.setRequest(&request);
    worker.relink = false;
    worker.newIds = false;
    worker.setParentId(QByteArrayLiteral("root"));
    worker.import(&dump);
    return true;
}

void DB_CREATE::createDesign()
{
    REQUEST request;
    connect(&request);
    request.checkUnauthorized = false;
    request.caching = false;
    if (!request.checkAccess(REQUEST::AccessDbAdmin))
        return;
    request.silent = true;

    QFile resource(QStringLiteral(":/db_create.json"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    int lines = 0;
    while (!resource.atEnd()) {
        resource.readLine();
        ++lines;
    }
    resource.seek(0);

    QByteArray design, view, kind, function;
    int number = 0;
    static const QRegularExpression leading(QStringLiteral("^//"));
    static const QRegularExpression blanks(QStringLiteral(" +"));
    while (!resource.atEnd()) {
        const QByteArray line = resource.readLine();
        emit sigProgress(++number, lines);
        if (line.startsWith("//")) {
            updateView(design, view, kind, function);
            view.clear();
            kind.clear();
            function.clear();
            const QStringList words = QString::fromLatin1(line).remove(leading).trimmed().split(blanks);
            design = words.value(0).toUtf8();
            view = words.value(1).toUtf8();
            kind = words.value(2).toUtf8();
        } else {
            function += line;
        }
    }
    updateView(design, view, kind, function);
    resource.close();

    const QVariantMap answer = request.get(QByteArrayLiteral("dbversion"));
    QVariantMap version;
    version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
    version.insert(QStringLiteral("dbversion"), structureVersion);
    if (!answer.contains(QStringLiteral("error"))) {
        if (answer.value(QStringLiteral("dbversion")).toInt() >= structureVersion)
            return;
        version.insert(QStringLiteral("_rev"), answer.value(QStringLiteral("_rev")));
    }
    request.put(version);
}

void DB_CREATE::updateView(
    const QByteArray &design, const QByteArray &view, const QByteArray &kind, const QByteArray &function)
{
    if (design.isEmpty() || view.isEmpty())
        return;
    REQUEST request;
    connect(&request);
    request.silent = true;
    const QString id = QStringLiteral("_design/") + QString::fromUtf8(design);
    QVariantMap doc = request.get(id.toUtf8());
    const QString viewName = QString::fromUtf8(view);
    const QString kindName = QString::fromUtf8(kind);
    const QString text = QString::fromUtf8(function);
    if (!doc.contains(QStringLiteral("_id"))) {
        QVariantMap functions;
        functions.insert(kindName, text);
        QVariantMap views;
        views.insert(viewName, functions);
        doc.clear();
        doc.insert(QStringLiteral("_id"), id);
        doc.insert(QStringLiteral("language"), QStringLiteral("javascript"));
        doc.insert(QStringLiteral("views"), views);
    } else {
        QVariantMap views = doc.value(QStringLiteral("views")).toMap();
        QVariantMap functions = views.value(viewName).toMap();
        functions.insert(kindName, text);
        views.insert(viewName, functions);
        doc.insert(QStringLiteral("views"), views);
    }
    request.put(doc);
}
