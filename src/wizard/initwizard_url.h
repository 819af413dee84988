#ifndef ORVI_WIZARD_INITWIZARD_URL_H
#define ORVI_WIZARD_INITWIZARD_URL_H

#include <QUrl>
#include <QVariantMap>

// The URL by which a replication request names a database to a server,
// built from a database entry ("ssl", "hostname", "port", "database",
// "user", "password"). User, password, host and database are set apart, so
// whatever they hold is percent-encoded in the sent form and can never name
// another host or path. Show it with QUrl::RemovePassword; send it fully
// encoded.
class INITWIZARD_url
{
public:
    static QUrl databaseUrl(const QVariantMap &entry);
};

#endif
