#ifndef ORVI_STORE_DB_CREATE_H
#define ORVI_STORE_DB_CREATE_H

#include <QByteArray>
#include <QObject>
#include <QVariantMap>

class REQUEST;

// Makes a database ready for the program: creates it with the initial data
// when it is missing, uploads the design document "_design/lists" from
// ":/db_create.json", keeps the structure version in "dbversion" and
// converts relation documents of old databases.
//
// A design document is written whole in one request, and "dbversion" is
// raised only after the server holds it: a database whose version reads
// current has every view. An upload that was cut short is taken up again
// by the next create(), which writes only what is missing.
class DB_CREATE : public QObject
{
    Q_OBJECT

public:
    static const int structureVersion = 240;

    explicit DB_CREATE(QObject *parent = nullptr);
    ~DB_CREATE() override;

    // True only for a ready database: afterwards "dbversion" reads the
    // current structure version and "_design/lists" can be read. False when
    // the server cannot be reached or refuses the credentials (nothing is
    // written then), or refused a write of the creation or upgrade.
    bool create(const QByteArray &hostname, int port, bool ssl, const QByteArray &database,
        const QByteArray &user, const QByteArray &password);
    // Whether the last create() failed because the server refused the
    // credentials or their rights (CouchDB 3 lets only its administrators
    // make databases).
    bool loginRefused() const { return m_refused; }
    void recreate(const QByteArray &hostname, int port, bool ssl, const QByteArray &database,
        const QByteArray &user, const QByteArray &password);

    // Makes the database with "dbversion" 0 and the initial data; false
    // when the server refused to make the database (nothing else is
    // written) or did not take all of it.
    bool createDatabase();
    // Uploads the design documents after an access check for database
    // administrators, then raises "dbversion" to the current version. True
    // when both are stored.
    bool createDesign();

    // The design document "_design/lists" as doc (stored, or empty for a
    // new one) with the functions of ":/db_create.json" put in; every other
    // view, function and member stays as it is.
    static QVariantMap withResourceViews(const QVariantMap &doc);
    // "_design/lists" exactly as the program publishes it: the language and
    // the views of ":/db_create.json", nothing else; the "_rev" of stored
    // kept.
    static QVariantMap publishedDesign(const QVariantMap &stored = QVariantMap());

    // Set when the user declined to have a "_design/lists" rewritten that
    // holds what the program does not publish (FOREIGN_DESIGNS): an upload
    // then leaves it as it is, and the database is not ready.
    bool keepForeignDesign = false;

    // Whether the database of request holds the current structure version
    // and a readable design document; only reads.
    static bool isReady(REQUEST &request);

signals:
    void sigLabel(const QString &text);
    void sigProgress(int done, int total);

private:
    // The upload itself, on request: the design document in one write,
    // then the version. Nothing is written when the design document holds
    // the resource's functions already.
    bool upload(REQUEST &request);
    // Writes the documents of ":/orvi.dump.json" that the database does not
    // hold under their ids; true when it holds all of them.
    bool importInitialData(REQUEST &request);
    // Whether a database at version with the stored design document design
    // needs nothing written.
    static bool holdsCurrent(int version, const QVariantMap &design);
    static bool uploadDesign(REQUEST &request, const QVariantMap &views);
    static bool writeVersion(REQUEST &request);
    static QVariantMap withViews(const QVariantMap &doc, const QVariantMap &views);
    void setConnection(const QByteArray &hostname, int port, bool ssl, const QByteArray &database,
        const QByteArray &user, const QByteArray &password);
    // Points request at this object's connection.
    void connect(REQUEST *request) const;

    QByteArray database;
    QByteArray hostname;
    QByteArray user;
    QByteArray password;
    int port = 0;
    bool ssl = false;
    bool m_refused = false;
    bool m_madeHere = false; // the last createDatabase() made the database
};

#endif
