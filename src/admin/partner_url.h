#ifndef ORVI_ADMIN_PARTNER_URL_H
#define ORVI_ADMIN_PARTNER_URL_H

#include <QString>
#include <QUrl>
#include <QVariantMap>

// How the working database's server is told about a replication partner:
// the partner's URL, with its login in the user part, and the body of the
// POST to "_replicate". The URL is built by QUrl, so a user name or
// password holding ":", "@" or "/" reaches the server percent-encoded and
// reads back as it was typed. Texts shown to the user never carry the
// password: use displayText().
class PARTNER_URL
{
public:
    PARTNER_URL() = delete;

    // "http(s)://user:password@host:port/database"; the user part only when
    // user is not empty.
    static QUrl url(bool ssl, const QString &hostname, int port, const QString &database, const QString &user,
        const QString &password);
    // The same from a database entry ("ssl", "hostname", "port",
    // "database", "user"); its password as the credential store keeps it
    // for the entry, else the entry's "password".
    static QUrl fromEntry(const QVariantMap &entry);
    // "host:port/database" of a database entry, as the lists show it.
    static QString entryText(const QVariantMap &entry);
    // The password of a database entry for field ("password" or
    // "srvadmpassword").
    static QString entryPassword(const QVariantMap &entry, const QString &field);

    // The URL as the server receives it in a replication request.
    static QString text(const QUrl &url);
    // The URL for messages and labels: without the password, every part
    // decoded as it was typed.
    static QString displayText(const QUrl &url);
    // Replaces every form of the URL's password in text (as typed and
    // percent-encoded) by "*****".
    static QString hidePassword(const QString &text, const QUrl &url);

    // {"source": source, "target": target, "selector": designsLeftOut()};
    // each side a URL text, a bare database name or an endpoint().
    static QVariantMap replicationBody(const QVariant &source, const QVariant &target);
    // The selector of every replication the program posts: every document
    // but the design documents, whose functions a server runs. Design
    // documents stay each database's own, the program's views written on
    // each side by DB_CREATE; a deletion still travels (it keeps its id).
    // CouchDB and the run command's server read "$regex" alike.
    static QVariantMap designsLeftOut();

    // A replication endpoint as CouchDB 2 and later take it: {"url": the URL
    // without its user part}, with {"auth": {"basic": {"username",
    // "password"}}} when the URL has a user. The server's replicator reads
    // the login from there as it was typed; CouchDB 3 does not decode a
    // percent-encoded user part of an endpoint URL.
    static QVariantMap endpoint(const QUrl &url);
    // Whether the answer to a replication request in endpoint form says the
    // server does not take that form (older servers and work-alikes): no
    // CouchDB error of its own, or "bad_request". The request is then sent
    // again in the URL form.
    static bool refusedEndpointForm(const QVariantMap &answer);
    // body as a message may show it: every password of an endpoint's login
    // and of a URL's user part replaced by "*****".
    static QVariantMap shownBody(const QVariantMap &body);

    // Whether sending the login to this partner needs the user's consent:
    // a user is set, the connection is not encrypted and the host is not
    // this machine.
    static bool sendsLoginInClear(const QUrl &url);
    static bool isLoopback(const QString &hostname);

    // The user's "Yes to All" to sending a partner's login unencrypted,
    // kept in the settings under the partner's address (scheme, user, host,
    // port and database; never the password) until its entry changes.
    static bool plainLoginAccepted(const QVariantMap &entry);
    static void acceptPlainLogin(const QVariantMap &entry);
    // Forgets the answer kept for the entry's address.
    static void forgetPlainLogin(const QVariantMap &entry);

    // Whether two database entries name the same database: host name, port,
    // database and SSL equal.
    static bool sameConnection(const QVariantMap &a, const QVariantMap &b);
};

#endif
