#ifndef ORVI_TESTS_STORE_DBCREATEFIXTURE_H
#define ORVI_TESTS_STORE_DBCREATEFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

class DB_CREATE;
class REQUEST;

// A database on the test server reached past the program (administrator,
// silent, no cache), for tests of database creation and dumps.
class ServerDb
{
public:
    explicit ServerDb(const QString &prefix);
    ~ServerDb();

    // Creates the database itself (empty).
    void createEmpty();
    QVariantMap read(const QByteArray &id) const;
    QVariantMap put(QVariantMap doc) const;
    void remove(const QByteArray &id) const;
    // Every document but the design documents, by id.
    QList<QVariantMap> documents() const;
    QVariantMap design() const { return read(QByteArrayLiteral("_design/lists")); }
    QVariantMap query(const QByteArray &view, const QList<QPair<QString, QString>> &items = {}) const;

    // DB_CREATE::create or recreate with the test server's connection, on
    // this database or through a local port (a stand-in).
    bool create(DB_CREATE &creator, int viaPort = 0) const;
    void recreate(DB_CREATE &creator) const;

    QString name;

private:
    REQUEST *m_request;
};

// A silent administrator's request object on db, through a local port (a
// stand-in) when port is given.
REQUEST *requestTo(const ServerDb &db, int port = 0);

// A document map for dumps: fields plus "_id" and "doctype".
QVariantMap dumpDoc(const QString &id, const QString &doctype, QVariantMap fields = QVariantMap());
// A link document id1 -> id2 under the given id.
QVariantMap dumpLink(const QString &id, const QString &id1, const QString &doctype1, const QString &id2,
    const QString &doctype2);

#endif
