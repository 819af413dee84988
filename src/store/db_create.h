#ifndef ORVI_STORE_DB_CREATE_H
#define ORVI_STORE_DB_CREATE_H

#include <QByteArray>
#include <QObject>

class REQUEST;

// Makes a database ready for the program: creates it with the initial data
// when it is missing, uploads the design document "_design/lists" from
// ":/db_create.json", keeps the structure version in "dbversion" and
// converts relation documents of old databases.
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

    // Makes the database with "dbversion" and the initial data; false when
    // the server refused to make the database (nothing else is written).
    bool createDatabase();
    void createDesign();
    void updateView(
        const QByteArray &design, const QByteArray &view, const QByteArray &kind, const QByteArray &function);

    // Whether the database of request holds the current structure version
    // and a readable design document; only reads.
    static bool isReady(REQUEST &request);

signals:
    void sigLabel(const QString &text);
    void sigProgress(int done, int total);

private:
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
};

#endif
