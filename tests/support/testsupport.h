#ifndef ORVI_TESTS_TESTSUPPORT_H
#define ORVI_TESTS_TESTSUPPORT_H

#include "windowless.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class MESSAGE;
class QProcess;
class REQUEST;

namespace TestSupport {

// Call first in initTestCase(): what initWindowlessTestCase() does
// (windowless.h), and the resources, the message window, the credentials
// prompt and the desktop opener, with the dialog answerer in front of the
// prompt and the opener's question.
void initTestCase();

// Whether a modal question that the test did not answer (DialogAnswerer
// not answering) ends the program at once with what it asked; on from
// initTestCase(). Tests of the real dialogs switch it off.
void failOnUnansweredQuestions(bool fail);

// Queues the answer to the next credentials prompt (DialogAnswerer must be
// answering): user and password typed, then OK; a null user closes it
// instead. notice, when given, receives what the prompt said of the login.
void answerCredentialsPrompt(const QString &user, const QString &password, QString *notice = nullptr);

// The server the tests run against (ORVI_TEST_SERVER, set by the runner).
struct Server
{
    QString scheme;
    QString host;
    int port = 0;
    QString user;     // administrator, when the server has one
    QString password;

    static Server fromEnvironment();
};

// A second CouchDB-compatible server, for what needs two (replication):
// the one named by ORVI_TEST_SERVER2 when it is set, else a CouchDB
// instance when the runner uses CouchDB (ORVI_COUCHDB_INSTANCE), else an
// in-memory server of the development tools; one started here stops with
// the object.
class SecondServer
{
public:
    SecondServer();
    ~SecondServer();
    SecondServer(const SecondServer &) = delete;
    SecondServer &operator=(const SecondServer &) = delete;

    // False when it could not be started.
    bool isRunning() const { return m_server.port != 0; }
    Server server() const { return m_server; }
    // Creates a database there (as its administrator, when it has one).
    bool createDatabase(const QString &name);
    // A silent request object on dbname there, with the administrator's
    // credentials.
    REQUEST *request(const QString &dbname, QObject *parent = nullptr) const;

private:
    Server m_server;
    QProcess *m_process = nullptr;
    QString m_slot; // the folder of its own CouchDB instance, when it runs one
};

// A database name no other case uses (nor any other program on the same
// server: it carries the program's mark, see ownName()).
QString freshDatabaseName(const QString &prefix = QStringLiteral("t"));

// A name of this program's own for what it makes on a server that other
// programs use at the same time (a database, a login, a server
// administrator): name with "-" and the mark the runner gave the program
// (ORVI_TEST_MARK), by which the runner removes it when the program ends;
// name itself on a server of this program alone.
QString ownName(const QString &name);

// A cluster answers "_all_docs" and views from whichever copy of each shard
// answers first, so such a read right after a write may miss it. Waits until
// every copy of every shard of dbname holds the same documents in the same
// revisions (bounded: false when they still differ after timeoutMs); true
// at once on a server of one node.
bool waitUntilSettled(const QString &dbname, int timeoutMs = 30000);

// Creates a fresh database on the test server and makes it the working
// database of the settings; returns its name.
QString createWorkingDatabase(const QString &prefix = QStringLiteral("t"));

// Opens dbname to every login and to anonymous requests (its "_security"
// without names or roles): CouchDB 3 keeps a new database to its
// administrators. True when the server took it.
bool makePublic(const QString &dbname);

// Deletes a database of the test server (as administrator).
void dropDatabase(const QString &name);

// Gives the test server an administrator unless it has one; the rest of the
// program then uses it (ORVI_TEST_SERVER). Without one everybody may do
// everything, and no database can be protected.
void ensureAdministrator();

// A login of the server that users reaches (a request on its "_users" with
// the administrator's credentials), with password and no roles, replacing
// one of the same name; true when the server took it. removeLogin() takes it
// away again.
bool saveLogin(REQUEST *users, const QString &name, const QString &password);
void removeLogin(REQUEST *users, const QString &name);
// Only these names may read and write the database that request reaches.
bool restrictToMembers(REQUEST *database, const QStringList &names);

// Points the settings' working database at host:port/dbname (with the
// server's administrator credentials, when it has them).
void configureWorkingDatabase(const QString &host, int port, const QString &dbname);

// Makes the test server's administrator the server administrator of the
// settings ("db/srvadmuser" and its password), as an installation on a
// server with an administrator has it; nothing when the server has none.
void configureServerAdministrator();

// Makes name a server administrator of the test server with password, in
// the place the server keeps its configuration ("_node/_local/_config" on
// CouchDB 2 and later, "_config" before and on work-alikes); true when the
// server then knows name as an administrator.
bool addServerAdministrator(const QString &name, const QString &password);

// A silent request object with the administrator's credentials on dbname.
REQUEST *adminRequest(const QString &dbname, QObject *parent = nullptr);

// Writes the design document "_design/lists" of dbname with the views of the
// view resource (as administrator); returns whether the server took it.
bool uploadViews(const QString &dbname);

// The password that the Secret Service holds under a key of the program
// ("<hostname>:<port>/<database>/<field>"), read afresh past the memory of
// MSettings; found tells whether it holds one.
QString storedPassword(const QString &key, bool *found = nullptr);
// Writes a password into the Secret Service directly, as another copy of
// the program would; returns false when the store refused it.
bool storePasswordDirectly(const QString &key, const QString &password);

// The text of a PDF as pdftotext reads it, blanks folded; empty when it
// could not be read.
QString pdfText(const QByteArray &pdf);

// Collects every MESSAGE shown while it lives (in the GUI thread).
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    QList<MESSAGE> messages() const;
    QStringList titles() const;
    QString allText() const;
    int count() const;
    void clear();
};

// Stands in for the desktop while it lives: the files (or the addresses of
// another scheme) the program hands to QDesktopServices are recorded in
// urls, and nothing is opened.
class DesktopCatcher : public QObject
{
    Q_OBJECT
public:
    explicit DesktopCatcher(const QString &scheme = QStringLiteral("file"));
    ~DesktopCatcher() override;
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url);

private:
    QString m_scheme;
};

} // namespace TestSupport

#endif
