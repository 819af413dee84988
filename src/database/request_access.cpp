#include "database/request.h"

#include "database/message.h"

#include <QCoreApplication>
#include <QScopedPointer>

// Asks whether the connection reaches a CouchDB server and, by mode, whether
// the database can be read, administered, or databases created. The probe is
// a silent copy of this object, so only the messages below reach the user.
bool REQUEST::checkAccess(int mode)
{
    if (dbname.isEmpty() || hostname.isEmpty() || port == 0)
        return false;

    QScopedPointer<REQUEST> probe(new REQUEST(this));
    probe->synchronous = true;
    probe->silent = true;
    probe->checkUnauthorized = false;
    probe->fakeOk = false;
    probe->caching = false;
    probe->dbname.clear();
    caching = false;

    const QString serverUrl = QStringLiteral("%1://%2:%3").arg(scheme, hostname).arg(port);
    const QString databaseUrl = serverUrl + QLatin1Char('/') + dbname;
    const auto deny = [this](const QString &text, const QString &url) {
        if (!silent)
            MESSAGE::show(MESSAGE::plain(tr("Access denied"), text.arg(url)));
        return false;
    };

    const QVariantMap root = probe->get(QByteArray());
    const bool answers = root.contains(QStringLiteral("couchdb"))
                         || (root.contains(QStringLiteral("_id")) && !root.contains(QStringLiteral("error")));
    if (!answers) {
        if (!silent) {
            MESSAGE::show(MESSAGE::plain(
                tr("Database error"),
                tr("Database server error occured:\n\n%1\n\nIs the database server running?").arg(serverUrl)));
        }
        return false;
    }

    probe->dbname = dbname;
    const QByteArray testId = QByteArrayLiteral("_design/admin-rights-test");

    switch (mode) {
    case AccessRead:
        if (probe->get(QByteArray()).contains(QStringLiteral("error")))
            return deny(tr("You have not access to database:\n\n%1"), databaseUrl);
        return true;

    case AccessDbAdmin: {
        if (probe->get(QByteArray()).contains(QStringLiteral("error")))
            return deny(tr("You have not admin access to database:\n\n%1"), databaseUrl);
        const QVariantMap leftOver = probe->get(testId);
        if (!leftOver.contains(QStringLiteral("error")) && leftOver.contains(QStringLiteral("_id"))
            && leftOver.contains(QStringLiteral("_rev"))) {
            probe->remove(leftOver.value(QStringLiteral("_id")).toByteArray(),
                          leftOver.value(QStringLiteral("_rev")).toByteArray());
        }
        QVariantMap doc;
        doc.insert(QStringLiteral("_id"), QString::fromLatin1(testId));
        if (probe->put(doc).contains(QStringLiteral("error")))
            return deny(tr("You have not admin access to database:\n\n%1"), databaseUrl);
        const QVariantMap written = probe->get(testId);
        const QByteArray id = written.value(QStringLiteral("_id")).toByteArray();
        const QByteArray rev = written.value(QStringLiteral("_rev")).toByteArray();
        if (!id.isEmpty() && !rev.isEmpty())
            probe->remove(id, rev);
        return true;
    }

    case AccessServerAdmin: {
        probe->dbname.clear();
        const QByteArray id = probe->uuid();
        if (id.isEmpty())
            return deny(tr("You have not admin access to database server:\n\n%1"), serverUrl);
        const QString testDb = QStringLiteral("server-admin-rights-test") + QString::fromLatin1(id);
        probe->dbname = testDb;
        if (!probe->putRaw(QByteArray(), QByteArray()).contains(QStringLiteral("error"))) {
            probe->removeDatabase(testDb.toLatin1());
            return true;
        }
        return deny(tr("You have not admin access to database server:\n\n%1"), serverUrl);
    }

    default:
        return true;
    }
}
