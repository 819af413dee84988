/*
 * Checks REQUEST, which turns calls on documents, attachments and databases into HTTP and failures
 * into messages. Some cases talk to the real test server, others to a StandIn that plays prepared
 * answers, and others through a StandIn that forwards to the real server and logs what travelled.
 * init() creates a database for a case and cleanup() drops it. A case usually builds a request,
 * aims it with pointAt() or forwardThrough(), opens a MessageLog, makes the call, and then
 * compares the returned map, the logged request and the messages shown.
 */
#include "database/curlaccessmanager.h"
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/passwordasker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <utility>

using TestSupport::MessageLog;

class tst_Request : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        // A request built after this takes the new database as its own without further setup,
        // which is why several cases use a plain REQUEST and why logged paths are compared with
        // m_db.
        m_db = TestSupport::createWorkingDatabase(QStringLiteral("request"));
    }
    void cleanup() { TestSupport::dropDatabase(m_db); }

    void missingDocumentReportsOneErrorWithTheReason();
    void everyFailureIsToldOnce_data();
    void everyFailureIsToldOnce();
    void putReadsBackEveryField();
    void putWithoutIdAddressesTheDatabase();
    void viewKeyTravelsPercentEncoded();
    void documentIdIsOnePathSegment_data();
    void documentIdIsOnePathSegment();
    void documentIdsOfDotsAreDocuments_data();
    void documentIdsOfDotsAreDocuments();
    void loginOutsideLatin1IsTheUsersOwn_data();
    void loginOutsideLatin1IsTheUsersOwn();
    void programPathsKeepTheirSlashes();
    void getRawSendsNoQueryOfAnEarlierCall();
    void attachmentNamesWithDotSegmentsReadTheirOwnBytes_data();
    void attachmentNamesWithDotSegmentsReadTheirOwnBytes();
    void heldAttachmentBytesTravelBesideTheJson_data();
    void heldAttachmentBytesTravelBesideTheJson();
    void jsonBodiesCarryTheirContentType();
    void everyRequestAcceptsJson();
    void unauthorizedReturnsTheLoginMapAndAsksOnce_data();
    void unauthorizedReturnsTheLoginMapAndAsksOnce();
    void answersThatAreNotObjects_data();
    void answersThatAreNotObjects();
    void brokenRepliesAreFailures_data();
    void brokenRepliesAreFailures();
    void errorStatusesAreErrors_data();
    void errorStatusesAreErrors();
    void headerFloodEndsWithinTheTimeout();
    void answersBeyondTheLimitFail();
    void timeoutReturnsEmptyAndSays();
    void lateReplyOfAnAbandonedCallChangesNothing();
    void zeroTimeoutEndsAtOnce();
    void unconfiguredClientIsSilent();
    void fakeOkNeedsNoServer();
    void removeWithEmptyIdSendsNothing();
    void removeDatabaseOnlyTheOwnOne();
    void asynchronousAnswerArrivesBySignal();
    void uuidComesFromTheServerRoot();
    void safeFileNameIsABareName_data();
    void safeFileNameIsABareName();
    void openAttachmentWritesTheBareNameInAPrivateFolder();
    void serverTextIsShownAsPlainText();

private:
    // Aims a request object at a stand-in instead of the real server.
    // Aims a request object at a stand-in that forwards to the real server,
    // with the server's credentials.
    static void forwardThrough(REQUEST &request, StandIn &standIn)
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        standIn.forwardTo(server.host, server.port);
        // Must come before the two assignments below, because pointAt() clears user and password.
        pointAt(request, standIn);
        request.user = server.user;
        request.password = server.password;
    }

    // Resets the login and the two reporting flags to known values, whatever the settings gave the
    // constructor. The database name and the time-out are left alone. A case that wants a silent
    // or non-prompting request has to set that after this call.
    static void pointAt(REQUEST &request, const StandIn &standIn)
    {
        request.hostname = QStringLiteral("127.0.0.1");
        request.port = standIn.port();
        request.user.clear();
        request.password.clear();
        request.silent = false;
        request.checkUnauthorized = true;
    }

    QString m_db;
};

// Uses the real server, so the words "not_found" and "missing" are its own. The returned map
// carries the error, the user gets one message with the reason in it, and lastError() joins both
// parts as "error: reason".
void tst_Request::missingDocumentReportsOneErrorWithTheReason()
{
    MessageLog log;
    REQUEST request;
    const QVariantMap answer = request.get(QByteArrayLiteral("no-such-document"));
    QVERIFY(answer.contains(QStringLiteral("error")));
    QCOMPARE(log.count(), 1);
    const MESSAGE message = log.messages().first();
    QCOMPARE(message.title(), QStringLiteral("An error occured requesting database"));
    QVERIFY(message.text().startsWith(QStringLiteral("Request:\n\n")));
    QVERIFY(message.text().contains(QStringLiteral("not_found")));
    QVERIFY(message.text().contains(QStringLiteral("missing")));
    QCOMPARE(request.lastError(), QStringLiteral("not_found: missing"));
}

// Every failure is told once: an error status by the server's error and
// reason (whatever network error name the status maps to), a reply that
// brought no answer by the network error's name, never an empty one.
void tst_Request::everyFailureIsToldOnce_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");

    // Builds a complete reply by hand, with a Content-Length that fits the body, so these rows
    // fail through their status alone and not through a broken transfer.
    const auto status = [](int code, const QByteArray &body) {
        return "HTTP/1.1 " + QByteArray::number(code)
            + " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n\r\n" + body;
    };
    const QString server = QStringLiteral("An error occured requesting database");
    QTest::newRow("409 conflict") << status(
        409, R"({"error":"conflict","reason":"Document update conflict."})")
                                  << server << "Document update conflict.";
    QTest::newRow("500") << status(500, R"({"error":"unknown_error","reason":"disk full"})") << server
                         << "disk full";
    QTest::newRow("503") << status(503, R"({"error":"service_unavailable","reason":"busy"})") << server
                         << "busy";
    QTest::newRow("410") << status(410, R"({"error":"gone","reason":"away"})") << server << "away";
    QTest::newRow("401 not prompting")
        << status(401, R"({"error":"unauthorized","reason":"wrong"})") << server << "wrong";
    // The header promises 40 bytes but one arrives before the connection closes. No server reason
    // exists for that, so the title is the general one and the text names the network error.
    QTest::newRow("closed without an answer")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{") << QStringLiteral("An error occured")
        << REQUEST::errorName(QNetworkReply::RemoteHostClosedError);
}

void tst_Request::everyFailureIsToldOnce()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, title);
    QFETCH(QString, shown);
    StandIn standIn;
    StandIn::Answer answer;
    answer.raw = raw;
    standIn.enqueue(answer);
    REQUEST request;
    pointAt(request, standIn);
    // Set after pointAt(), which turns it on. With it on, the 401 row would open the login prompt
    // and not produce the message that is counted here.
    request.checkUnauthorized = false;
    MessageLog log;
    request.get(QByteArrayLiteral("a"));
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.titles().first(), title);
    const QString text = log.messages().first().text();
    // The three checks on the text belong together: it contains the expected reason, and the part
    // after "Error:" is neither blank nor missing.
    QVERIFY2(text.contains(shown), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Error:\n\n\n")) && !text.endsWith(QStringLiteral("Error:\n\n")),
        qPrintable(text));
    QVERIFY2(request.lastError().contains(shown), qPrintable(request.lastError()));
    // The names cover every error a reply can end with.
    for (int code : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99, 101, 102, 103, 104, 105, 199, 201, 202, 203, 204,
             205, 206, 207, 299, 301, 302, 399, 401, 402, 403, 499 })
        QVERIFY2(!REQUEST::errorName(code).isEmpty(), qPrintable(QString::number(code)));
}

// Covers the kinds of value a document holds: quotes, a non-ASCII letter and markup signs in a
// string, a list, an integer, a flag, a fraction inside a nested map, and an empty string that
// must come back as a present field.
void tst_Request::putReadsBackEveryField()
{
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("doc-1"));
    doc.insert(QStringLiteral("doctype"), QStringLiteral("person"));
    doc.insert(QStringLiteral("surname"), QStringLiteral("Smith \"Ž\" & <co>"));
    doc.insert(QStringLiteral("zone"), QVariantList() << QStringLiteral("a") << QStringLiteral("b"));
    doc.insert(QStringLiteral("count"), 3);
    doc.insert(QStringLiteral("flag"), true);
    doc.insert(QStringLiteral("empty"), QString());
    QVariantMap custom;
    custom.insert(QStringLiteral("x"), 1.5);
    doc.insert(QStringLiteral("custom"), custom);

    REQUEST writer;
    const QVariantMap answer = writer.put(doc);
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), writer.body.constData());

    REQUEST reader;
    QVariantMap read = reader.get(QByteArrayLiteral("doc-1"));
    QVERIFY(read.contains(QStringLiteral("_rev")));
    // The server adds the revision, so it is taken out before the comparison; everything else has
    // to be equal.
    read.remove(QStringLiteral("_rev"));
    QCOMPARE(read, doc);
}

// A document without "_id" leaves nothing to put after the database name, so the path that goes
// out is "/<database>" with no trailing slash.
void tst_Request::putWithoutIdAddressesTheDatabase()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(201, "{\"ok\":true}"));
    REQUEST request;
    pointAt(request, standIn);
    QVariantMap doc;
    doc.insert(QStringLiteral("doctype"), QStringLiteral("note"));
    request.put(doc);
    QCOMPARE(standIn.count(), 1);
    QCOMPARE(standIn.log().first().method, QByteArray("PUT"));
    QCOMPARE(standIn.log().first().path, "/" + m_db.toLatin1());
}

void tst_Request::viewKeyTravelsPercentEncoded()
{
    // The key is JSON text, here a list with one string, so it holds brackets and quotes besides
    // the blank, "&", "=" and "#" of the string. Sent as they are, "&" would start another query
    // item and "#" would end the query.
    const QString key = QString::fromUtf8(REQUEST::json(QVariantList() << QStringLiteral("a b&c=d\"#")));
    StandIn standIn;
    REQUEST request;
    forwardThrough(request, standIn);
    QueryItems query;
    query.append(qMakePair(QStringLiteral("key"), key));
    const QVariantMap answer = request.get(QByteArrayLiteral("_all_docs"), query);
    QVERIFY2(answer.contains(QStringLiteral("rows")), request.body.constData());

    QCOMPARE(standIn.count(), 1);
    const QByteArray raw = standIn.log().first().rawQuery;
    QVERIFY2(raw.contains("%20"), raw.constData());
    // A blank has to travel as "%20". A plus sign means a blank in form data only, and the
    // decoding at the end of this case would leave it a plus.
    QVERIFY2(!raw.contains('+'), raw.constData());
    QVERIFY(!raw.contains('"') && !raw.contains('#') && !raw.contains('['));
    QVERIFY(raw.startsWith("key="));
    // mid(4) skips the four characters of "key=". Decoding the rest once must give the JSON text
    // back exactly, which rules out both missing and double encoding.
    QCOMPARE(QUrl::fromPercentEncoding(raw.mid(4)), key);
}

void tst_Request::documentIdIsOnePathSegment_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("segment");
    QTest::newRow("slash and blank") << "a/b c" << QByteArray("a%2Fb%20c");
    // The string is split before "d" because a hexadecimal escape takes in as many hex digits as
    // follow: "\xb3d" would be read as one escape. The expected segment shows the UTF-8 bytes, for
    // example "%C5%81" for the first letter.
    QTest::newRow("letters outside Latin-1") << QString::fromUtf8("\xc5\x81\xc3\xb3"
                                                                  "d\xc5\xba \xe2\x82\xac")
                                             << QByteArray("%C5%81%C3%B3d%C5%BA%20%E2%82%AC");
}

void tst_Request::documentIdIsOnePathSegment()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, segment);
    // An id from data with a slash stays one document, on the wire and on
    // the server; its letters travel as UTF-8.
    StandIn standIn;
    REQUEST writer;
    forwardThrough(writer, standIn);
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), id);
    doc.insert(QStringLiteral("doctype"), QStringLiteral("note"));
    QVERIFY2(writer.put(doc).value(QStringLiteral("ok")).toBool(), writer.body.constData());
    QCOMPARE(standIn.log().first().path, "/" + m_db.toLatin1() + "/" + segment);

    REQUEST reader;
    // Turned off so that the read asks the server and is not answered by something kept from
    // earlier.
    reader.caching = false;
    // get() is given the raw UTF-8 id, not an encoded one: the encoding is the request's work, and
    // an id encoded by the caller would be encoded twice.
    QCOMPARE(reader.get(id.toUtf8()).value(QStringLiteral("_id")).toString(), id);
}

// A dot is a legal character in a path, so ordinary encoding leaves it alone. These two ids need
// it written as "%2E", or the path would be shortened on its way.
void tst_Request::documentIdsOfDotsAreDocuments_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("segment");
    QTest::newRow(".") << "." << QByteArray("%2E");
    QTest::newRow("..") << ".." << QByteArray("%2E%2E");
}

// Any member may write documents of these ids (_bulk_docs takes them). As
// dot segments of a path they would address the database itself: its
// information read as the document, and a DELETE of the database path.
void tst_Request::documentIdsOfDotsAreDocuments()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, segment);
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db));
    // The documents are created through _bulk_docs, where ids travel in the body, so their
    // existence does not depend on the path handling under test.
    admin->post(QByteArrayLiteral("_bulk_docs"),
        { { QStringLiteral("docs"),
            QVariantList {
                QVariantMap { { QStringLiteral("_id"), id }, { QStringLiteral("name"), "planted" } },
                QVariantMap { { QStringLiteral("_id"), QStringLiteral("kept") } } } } });
    // The server answers _bulk_docs with a list, one entry per document, so the result is parsed
    // from the body and not taken from the returned map.
    const QVariantList written = Json::parse(admin->body).toList();
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.first().toMap().value(QStringLiteral("id")).toString(), id);
    const QByteArray path = "/" + m_db.toLatin1() + "/" + segment;

    MessageLog messages;
    StandIn standIn;
    REQUEST request;
    forwardThrough(request, standIn);
    request.caching = false;
    const QVariantMap read = request.get(id.toUtf8());
    QCOMPARE(read.value(QStringLiteral("_id")).toString(), id);
    QCOMPARE(read.value(QStringLiteral("name")).toString(), QStringLiteral("planted"));
    // "db_name" is a field of the database information. Finding it would mean that the path had
    // collapsed to "/<database>".
    QVERIFY(!read.contains(QStringLiteral("db_name")));
    QCOMPARE(standIn.log().last().path, path);

    QVariantMap changed = read;
    // The changed copy is made from the map just read, so it still carries "_rev", without which
    // the server would refuse the update as a conflict.
    changed.insert(QStringLiteral("name"), QStringLiteral("changed"));
    const QVariantMap put = request.put(changed);
    QVERIFY2(put.value(QStringLiteral("ok")).toBool(), request.body.constData());
    QCOMPARE(standIn.log().last().path, path);

    // Uses the revision from the answer to put(), since the one read before it is out of date by
    // now.
    const QVariantMap removed = request.remove(id.toUtf8(), put.value(QStringLiteral("rev")).toByteArray());
    QVERIFY2(removed.value(QStringLiteral("ok")).toBool(), request.body.constData());
    QCOMPARE(standIn.log().last().method, QByteArray("DELETE"));
    QCOMPARE(standIn.log().last().path, path);
    QCOMPARE(messages.count(), 0);

    // That document went, and only that one.
    QCOMPARE(admin->get(id.toUtf8()).value(QStringLiteral("error")).toString(), QStringLiteral("not_found"));
    // An empty id reads the database information, which shows that the database itself survived
    // the DELETE above.
    QCOMPARE(admin->get(QByteArray()).value(QStringLiteral("db_name")).toString(), m_db);
    QCOMPARE(admin->get(QByteArrayLiteral("kept")).value(QStringLiteral("_id")).toString(),
        QStringLiteral("kept"));
}

// The first name fits in Latin-1 and the second does not. Together they tell apart a login sent as
// UTF-8, one sent as Latin-1, and one whose characters were lost on the way.
void tst_Request::loginOutsideLatin1IsTheUsersOwn_data()
{
    QTest::addColumn<QString>("name"); // of the login, made the program's own
    QTest::addColumn<QString>("password");
    QTest::newRow("outside ASCII") << QString::fromUtf8("Jos\xc3\xa9")
                                   << QString::fromUtf8("p\xc3\xa4sswort");
    QTest::newRow("outside Latin-1") << QString::fromUtf8("\xc5\x81ukasz")
                                     << QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
}

// The server takes the login as the user typed it: its session names the
// user, and a database that only that user may use is read and written.
void tst_Request::loginOutsideLatin1IsTheUsersOwn()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    const QString user = TestSupport::ownName(name);
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    // With no id and no body this is a PUT on the _users database itself. The answer is ignored,
    // because the server refuses the request when the database is already there.
    users->putRaw(QByteArray(), QByteArray()); // the in-memory server may lack it
    QVERIFY2(TestSupport::saveLogin(users.data(), user, password), users->body.constData());
    // Removes the login however the case ends, as a failing check returns from the middle of the
    // function. The guard is declared after the admin request it uses and therefore runs before
    // that request is destroyed.
    const auto removeLogin = qScopeGuard([&] { TestSupport::removeLogin(users.data(), user); });
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db));
    // From here on other logins that are not administrators are shut out, so the read and write
    // below succeed just for a login the server has recognised.
    QVERIFY(TestSupport::restrictToMembers(admin.data(), { user }));

    MessageLog log;
    REQUEST request;
    request.user = user;
    request.password = password;
    request.caching = false;
    // With a wrong login a 401 should turn up as a message and fail the count at the end, not open
    // a prompt that nobody answers.
    request.checkUnauthorized = false;
    const QString database = request.dbname;
    // _session lives at the root of the server. Without a database name the path is "/_session";
    // the name is put back before the document calls.
    request.dbname.clear();
    const QVariantMap session = request.get(QByteArrayLiteral("_session"));
    QCOMPARE(session.value(QStringLiteral("userCtx")).toMap().value(QStringLiteral("name")).toString(), user);
    request.dbname = database;
    QVERIFY(request.checkAccess(REQUEST::AccessRead));
    QVERIFY(request.put({ { QStringLiteral("_id"), QStringLiteral("by-") + user } })
                .value(QStringLiteral("ok"))
                .toBool());
    QCOMPARE(log.count(), 0);
}

// The counterpart of the id cases: a path the program itself writes, such as a view of a design
// document, has slashes that separate segments. Encoding them as "%2F" would address a document
// that does not exist.
void tst_Request::programPathsKeepTheirSlashes()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, R"({"ok":true})"));
    REQUEST request;
    pointAt(request, standIn);
    request.get(QByteArrayLiteral("_design/lists/_view/persons"));
    QCOMPARE(standIn.log().last().path, "/" + m_db.toLatin1() + "/_design/lists/_view/persons");
}

// The same request object first reads with "rev=1-x" and then fetches an attachment. Had the query
// been kept, the second call would ask for the attachment of that old revision.
void tst_Request::getRawSendsNoQueryOfAnEarlierCall()
{
    StandIn standIn;
    standIn.setStandingAnswer(StandIn::json(200, R"({"ok":true})"));
    REQUEST request;
    pointAt(request, standIn);
    QueryItems query;
    query.append(qMakePair(QStringLiteral("rev"), QStringLiteral("1-x")));
    request.get(QByteArrayLiteral("doc"), query);
    request.getRaw(QByteArrayLiteral("doc"), QStringLiteral("file.txt"));
    QCOMPARE(standIn.count(), 2);
    // Index 1 is the second request. The attachment name follows the document id as a further path
    // segment.
    QCOMPARE(standIn.log().at(1).path, "/" + m_db.toLatin1() + "/doc/file.txt");
    QVERIFY(standIn.log().at(1).rawQuery.isEmpty());
}

// A segment made up of dots alone is written with "%2E", while dots within a longer name stay:
// "..b../c." travels unchanged. A slash inside a name remains a slash, and characters with a
// meaning in a URL are encoded, so "a b/?#%" becomes "a%20b/%3F%23%25".
void tst_Request::attachmentNamesWithDotSegmentsReadTheirOwnBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("path"); // after "/<database>/doc/"
    QTest::newRow("..") << ".." << QByteArray("%2E%2E");
    QTest::newRow(".") << "." << QByteArray("%2E");
    QTest::newRow("../x") << "../x" << QByteArray("%2E%2E/x");
    QTest::newRow("a/../b") << "a/../b" << QByteArray("a/%2E%2E/b");
    QTest::newRow("a/./b") << "a/./b" << QByteArray("a/%2E/b");
    QTest::newRow("dots within a name") << "..b../c." << QByteArray("..b../c.");
    QTest::newRow("reserved characters") << "a b/?#%" << QByteArray("a%20b/%3F%23%25");
}

void tst_Request::attachmentNamesWithDotSegmentsReadTheirOwnBytes()
{
    // Attachment names come from shared documents. Each of these is an
    // attachment of its own on the server; read as a path that climbs, it
    // would fetch "b", another document or the database information.
    QFETCH(QString, name);
    QFETCH(QByteArray, path);
    // The document holds all the names at once, together with "b" and "x", the targets that
    // "a/../b" and "../x" would shrink to. A wrongly shortened path thus finds a real attachment
    // and shows up as wrong bytes, not merely as an error.
    const QStringList names { QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../x"),
        QStringLiteral("a/../b"), QStringLiteral("a/./b"), QStringLiteral("..b../c."),
        QStringLiteral("a b/?#%"), QStringLiteral("b"), QStringLiteral("x") };
    QVariantMap attachments;
    for (const QString &each : names) {
        // The content contains the attachment's own name, so what comes back tells which one was
        // read. Inline data has to be base64 inside the JSON.
        attachments.insert(each,
            QVariantMap { { QStringLiteral("content_type"), QStringLiteral("application/octet-stream") },
                { QStringLiteral("data"), QString::fromLatin1(("bytes of " + each.toUtf8()).toBase64()) } });
    }
    StandIn standIn;
    REQUEST writer;
    forwardThrough(writer, standIn);
    QVERIFY(writer
                .put(QVariantMap { { QStringLiteral("_id"), QStringLiteral("doc") },
                    { QStringLiteral("_attachments"), attachments } })
                .value(QStringLiteral("ok"))
                .toBool());
    // Drops the PUT from the log so that the count of one and the first entry below belong to the
    // read.
    standIn.clearLog();

    MessageLog messages;
    REQUEST reader;
    forwardThrough(reader, standIn);
    QCOMPARE(reader.getRaw(QByteArrayLiteral("doc"), name), "bytes of " + name.toUtf8());
    // Checked besides the bytes, because getRaw() returns nothing but a byte array and the state
    // of the transfer is found on the reply.
    QCOMPARE(reader.reply->error(), QNetworkReply::NoError);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(standIn.count(), 1);
    QCOMPARE(standIn.log().first().path, "/" + m_db.toLatin1() + "/doc/" + path);
}

// Attachments whose bytes a form holds ("follows") go as parts after the
// document's JSON, in one PUT: stored as the inline form stores them (name,
// content type, bytes), in one revision, and never base64 on the wire.
void tst_Request::heldAttachmentBytesTravelBesideTheJson_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("stubKept");

    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(i));
    // Bytes that look like the framing of the body itself.
    const QByteArray framing = "\r\n--orvi-0\r\nContent-Type: application/json\r\n\r\n{}\r\n--" + everyByte;
    // The last column says whether the document already has a stored attachment, which must
    // outlive the update.
    QTest::newRow("binary beside a stored attachment")
        << QStringLiteral("scan.bin") << QStringLiteral("application/octet-stream") << framing << true;
    QTest::newRow("name with folder and accents") << QStringLiteral("Ordner/Bericht Ž \"1\".pdf")
                                                  << QStringLiteral("application/pdf") << everyByte << false;
    // A name a form parser would rewrite goes inline instead; stored alike.
    QTest::newRow("name with a backslash")
        << QStringLiteral("C:\\scan %22&#65;.txt") << QStringLiteral("text/plain") << QByteArray("plain text")
        << true;
    QTest::newRow("empty file") << QStringLiteral("empty.txt") << QStringLiteral("text/plain") << QByteArray()
                                << false;
}

void tst_Request::heldAttachmentBytesTravelBesideTheJson()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, stubKept);

    QVariantMap doc { { QStringLiteral("_id"), QStringLiteral("doc") },
        { QStringLiteral("doctype"), QStringLiteral("note") } };
    QVariantMap attachments;
    if (stubKept) {
        REQUEST first;
        const QVariantMap stored = first.put(QVariantMap { { QStringLiteral("_id"), QStringLiteral("doc") },
            { QStringLiteral("_attachments"),
                QVariantMap { { QStringLiteral("old.txt"),
                    QVariantMap { { QStringLiteral("content_type"), QStringLiteral("text/plain") },
                        { QStringLiteral("data"), QStringLiteral("b2xk") } } } } } }); // "old"
        QVERIFY(stored.value(QStringLiteral("ok")).toBool());
        // A cluster takes the stub only where the copy holds the revision.
        TestSupport::waitUntilSettled(m_db);
        // Replaces the map with the server's copy, which brings the "_rev" needed for the update
        // and the stub that stands for "old.txt".
        doc = first.get(QByteArrayLiteral("doc"));
        doc.insert(QStringLiteral("doctype"), QStringLiteral("note"));
        attachments = doc.value(QStringLiteral("_attachments")).toMap();
    }
    // "follows" marks the data as raw bytes and not base64. It is an instruction for put(), and
    // the checks below make sure that it does not turn up in the stored entry.
    attachments.insert(name,
        QVariantMap { { QStringLiteral("content_type"), type }, { QStringLiteral("follows"), true },
            { QStringLiteral("data"), bytes } });
    // A second new file, named to come before the first.
    attachments.insert(QStringLiteral("0 first.txt"),
        QVariantMap { { QStringLiteral("content_type"), QStringLiteral("text/plain") },
            { QStringLiteral("follows"), true }, { QStringLiteral("data"), QByteArray("first") } });
    doc.insert(QStringLiteral("_attachments"), attachments);

    StandIn standIn;
    REQUEST writer;
    forwardThrough(writer, standIn);
    MessageLog messages;
    const QVariantMap answer = writer.put(doc);
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), writer.body.constData());
    QCOMPARE(messages.count(), 0);
    QCOMPARE(standIn.count(), 1);
    const StandIn::Logged sent = standIn.log().first();
    QCOMPARE(sent.method, QByteArray("PUT"));
    QVERIFY2(sent.header("Content-Type").startsWith("multipart/related; boundary="),
        sent.header("Content-Type").constData());
    // A part's content lies between the blank line that ends its headers and the line break before
    // the next boundary. Finding "first" exactly there shows that it went out unencoded.
    QVERIFY(sent.body.contains("\r\n\r\nfirst\r\n--"));
    QVERIFY(!sent.body.contains(QByteArray("first").toBase64()));
    // Two kinds of row are left out: empty content gives nothing to look for, and a name with a
    // backslash is sent inline as base64, so its raw bytes are not in the body.
    if (!bytes.isEmpty() && !name.contains(QLatin1Char('\\')))
        QVERIFY(sent.body.contains("\r\n\r\n" + bytes + "\r\n--"));
    // Revisions begin with a counter. One PUT makes "1-" for a new document and "2-" after the
    // revision prepared above; a separate upload per attachment would count further.
    QCOMPARE(answer.value(QStringLiteral("rev")).toString().left(2),
        stubKept ? QStringLiteral("2-") : QStringLiteral("1-"));

    REQUEST reader;
    const QVariantMap read = reader.get(QByteArrayLiteral("doc"));
    QCOMPARE(read.value(QStringLiteral("doctype")).toString(), QStringLiteral("note"));
    const QVariantMap stored = read.value(QStringLiteral("_attachments")).toMap();
    QStringList names { QStringLiteral("0 first.txt"), name };
    if (stubKept)
        names.append(QStringLiteral("old.txt"));
    // The keys of a QMap come sorted, so the expected names have to be sorted the same way before
    // both lists can be equal.
    names.sort();
    QCOMPARE(stored.keys(), names);
    for (const QString &each : names) {
        const QVariantMap entry = stored.value(each).toMap();
        QVERIFY2(entry.value(QStringLiteral("stub")).toBool(), qPrintable(each));
        QVERIFY2(!entry.contains(QStringLiteral("follows")), qPrintable(each));
    }
    QCOMPARE(stored.value(name).toMap().value(QStringLiteral("content_type")).toString(), type);
    // The server counts the stored bytes itself, so a transfer that added or lost bytes shows
    // here, before the content is compared.
    QCOMPARE(stored.value(name).toMap().value(QStringLiteral("length")).toInt(), bytes.size());
    QCOMPARE(reader.getRaw(QByteArrayLiteral("doc"), name), bytes);
    QCOMPARE(reader.getRaw(QByteArrayLiteral("doc"), QStringLiteral("0 first.txt")), QByteArray("first"));
    if (stubKept)
        QCOMPARE(reader.getRaw(QByteArrayLiteral("doc"), QStringLiteral("old.txt")), QByteArray("old"));
}

// Covers the calls that send a JSON body: a document, a posted map, and text that the caller has
// already serialised. With putRaw() the request cannot see a map, so the type must not depend on
// one.
void tst_Request::jsonBodiesCarryTheirContentType()
{
    StandIn standIn;
    standIn.setStandingAnswer(StandIn::json(200, R"({"ok":true})"));
    REQUEST request;
    pointAt(request, standIn);
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("x"));
    request.put(doc);
    request.post(QByteArrayLiteral("_bulk_docs"), doc);
    request.putRaw(QByteArrayLiteral("_security"), "{\"admins\":{}}");
    QCOMPARE(standIn.count(), 3);
    for (const StandIn::Logged &logged : standIn.log())
        QCOMPARE(logged.header("Content-Type"), QByteArray("application/json"));
}

// CouchDB answers a document read with attachments=true as multipart unless
// the client asks for JSON.
void tst_Request::everyRequestAcceptsJson()
{
    StandIn standIn;
    // A standing answer serves however many requests come. It suits none of the calls in
    // particular, which does no harm, as the log of sent headers is all that is looked at.
    standIn.setStandingAnswer(StandIn::json(200, R"({"ok":true})"));
    REQUEST request;
    pointAt(request, standIn);
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("x"));
    request.get(QByteArrayLiteral("x"), { qMakePair(QStringLiteral("attachments"), QStringLiteral("true")) });
    request.put(doc);
    request.post(QByteArrayLiteral("_bulk_docs"), doc);
    request.remove(QByteArrayLiteral("x"), QByteArrayLiteral("1-a"));
    request.uuid();
    request.getRaw(QByteArrayLiteral("x"), QStringLiteral("a.txt"));
    // One request for each of the six calls above, so the loop below has seen them all and none
    // went out twice.
    QCOMPARE(standIn.count(), 6);
    for (const StandIn::Logged &logged : standIn.log())
        QCOMPARE(logged.header("Accept"), QByteArray("application/json"));
}

void tst_Request::unauthorizedReturnsTheLoginMapAndAsksOnce_data()
{
    QTest::addColumn<bool>("check");
    QTest::newRow("prompting") << true;
    QTest::newRow("not prompting") << false;
}

// A 401 can end in two ways. When prompting, the signal carries a map describing the login that is
// needed, the same map is returned, and no error message appears. When not prompting, the server's
// error map is returned and told in a message.
void tst_Request::unauthorizedReturnsTheLoginMapAndAsksOnce()
{
    QFETCH(bool, check);
    StandIn standIn;
    standIn.enqueue(
        StandIn::json(401, "{\"error\":\"unauthorized\",\"reason\":\"Name or password is incorrect.\"}"));
    REQUEST request;
    pointAt(request, standIn);
    request.checkUnauthorized = check;
    request.user = QStringLiteral("joe");
    request.adminRequired = true;
    // The spy has to exist before the request is made, since the signal is sent during the call.
    QSignalSpy asked(PASSWORDASKER::instance(), &PASSWORDASKER::sigAsk);
    MessageLog log;
    const QVariantMap answer = request.get(QByteArrayLiteral("doc"));
    QCOMPARE(standIn.count(), 1); // never repeated

    if (!check) {
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("unauthorized"));
        QCOMPARE(asked.count(), 0);
        QCOMPARE(log.titles(), QStringList { QStringLiteral("An error occured requesting database") });
        return;
    }
    // The prompt is what the user is told.
    QCOMPARE(log.count(), 0);
    QCOMPARE(asked.count(), 1);
    // The first argument of the first signal. It must equal the returned map, so a caller and the
    // prompt work from the same description of host, port, database, user and administrator need.
    const QVariantMap login = asked.first().first().toMap();
    QCOMPARE(answer, login);
    // Callers that look for "error" do not find one here; the login map has keys of its own.
    QVERIFY(!answer.contains(QStringLiteral("error")));
    QCOMPARE(login.value(QStringLiteral("hostname")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(login.value(QStringLiteral("port")).toInt(), int(standIn.port()));
    QCOMPARE(login.value(QStringLiteral("db")).toString(), m_db);
    QCOMPARE(login.value(QStringLiteral("user")).toString(), QStringLiteral("joe"));
    QCOMPARE(login.value(QStringLiteral("ssl")).toBool(), false);
    QCOMPARE(login.value(QStringLiteral("admin_required")).toBool(), true);
    QVERIFY(!log.titles().contains(QStringLiteral("An error occured requesting database")));
    // The prompt opens later, from the event loop, and runs modally: close
    // it unanswered from inside its own loop.
    TestSupport::failOnUnansweredQuestions(false);
    const auto answering = qScopeGuard([] { TestSupport::failOnUnansweredQuestions(true); });
    bool closed = false;
    QTimer closer;
    // Timers keep firing inside a modal dialog's own event loop, so this can close the prompt from
    // within, which code after the call could not do. The 20 ms interval repeats because the
    // moment of opening is not known.
    connect(&closer, &QTimer::timeout, this, [&closed] {
        if (PASSWORDASKER::instance()->isVisible()) {
            PASSWORDASKER::instance()->reject();
            closed = true;
        }
    });
    closer.start(20);
    QTRY_VERIFY(closed);
}

// An array is valid JSON and thus gives no parse message, yet it still yields an empty map. Text
// that cannot be parsed is reported even when the request is silent.
void tst_Request::answersThatAreNotObjects_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("parseMessage");
    QTest::newRow("array") << QByteArray("[1,2]") << false << false;
    QTest::newRow("not json") << QByteArray("<html>oops</html>") << false << true;
    QTest::newRow("not json, silent") << QByteArray("<html>oops</html>") << true << true;
    QTest::newRow("truncated") << QByteArray("{\"_id\":\"a\",") << true << true;
}

void tst_Request::answersThatAreNotObjects()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(bool, parseMessage);
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, body));
    REQUEST request;
    pointAt(request, standIn);
    request.silent = silent;
    MessageLog log;
    QCOMPARE(request.get(QByteArrayLiteral("doc")), QVariantMap());
    QCOMPARE(
        log.titles().contains(QStringLiteral("Could not parse response from database server")), parseMessage);
    // The message has to quote the answer as received, so that the user sees, for example, the
    // HTML page that came in place of JSON.
    if (parseMessage)
        QVERIFY(log.messages().last().text().contains(QString::fromUtf8(body)));
}

// The bytes that did arrive hold a complete answer, but the reply ended
// early: nothing of it counts.
void tst_Request::brokenRepliesAreFailures_data()
{
    // The text is 21 bytes long. The first row announces 100 and so ends 79 bytes short; the
    // second sends a proper chunk of hexadecimal 15 bytes but leaves out the closing zero chunk.
    const QByteArray object = "{\"_id\":\"a\",\"ok\":true}";
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("shorter than its length")
        << "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n" + object;
    QTest::newRow("chunked without the last chunk")
        << "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
            + QByteArray::number(object.size(), 16) + "\r\n" + object + "\r\n";
    // The body is complete JSON of 40 bytes while 90 are announced. Here the result may hold an
    // error, but the message is still that of a broken transfer.
    QTest::newRow("error status, shorter than its length") << QByteArray(
        "HTTP/1.1 404 Object Not Found\r\nContent-Type: application/json\r\nContent-Length: 90\r\n\r\n"
        "{\"error\":\"not_found\",\"reason\":\"missing\"}");
    QTest::newRow("no status line") << QByteArray("garbage\r\n\r\n") + object;
}

void tst_Request::brokenRepliesAreFailures()
{
    QFETCH(QByteArray, raw);
    StandIn standIn;
    StandIn::Answer answer;
    answer.raw = raw;
    // The document and its attachment.
    standIn.setStandingAnswer(answer);
    REQUEST request;
    pointAt(request, standIn);
    MessageLog log;
    const QVariantMap got = request.get(QByteArrayLiteral("a"));
    // Two results are accepted: an empty map, or one with an error and without the "_id" from the
    // cut answer. A caller can then not mistake the partial reply for a document.
    QVERIFY2(got.isEmpty() || (got.contains(QStringLiteral("error")) && !got.contains(QStringLiteral("_id"))),
        qPrintable(QString::fromUtf8(Json::serialize(got))));
    // Counted before getRaw() is called, because that call fails as well and may add a message of
    // its own.
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.titles().first(), QStringLiteral("An error occured"));
    QCOMPARE(request.getRaw(QByteArrayLiteral("a"), QStringLiteral("file.txt")), QByteArray());
}

// Where the body is a JSON object with an "error", its words are used; otherwise the status number
// becomes the error and the body text the reason. An empty body leaves the reason empty.
void tst_Request::errorStatusesAreErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("reason");

    QTest::newRow("500 with a word") << 500 << QByteArray("oops") << "500"
                                     << "oops";
    QTest::newRow("404 of CouchDB") << 404 << QByteArray(R"({"error":"not_found","reason":"missing"})")
                                    << "not_found"
                                    << "missing";
    // The expected reason is cut to 200 characters: "<html><body>" has 12, and 188 of the 300 x
    // follow. A long error page therefore does not fill the message.
    QTest::newRow("502 page cut") << 502 << ("<html><body>" + QByteArray(300, 'x') + "</body></html>")
                                  << "502" << ("<html><body>" + QString(188, QLatin1Char('x')));
    QTest::newRow("503 empty") << 503 << QByteArray() << "503" << QString();
    QTest::newRow("400 JSON without error") << 400 << QByteArray(R"({"ok":true,"_id":"a"})") << "400"
                                            << R"({"ok":true,"_id":"a"})";
    QTest::newRow("409 array") << 409 << QByteArray("[1]") << "409"
                               << "[1]";
}

void tst_Request::errorStatusesAreErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, reason);
    StandIn standIn;
    standIn.enqueue(StandIn::json(status, body));
    REQUEST request;
    pointAt(request, standIn);
    request.silent = true;
    MessageLog log;
    const QVariantMap got = request.get(QByteArrayLiteral("a"));
    QCOMPARE(got.value(QStringLiteral("error")).toString(), error);
    QCOMPARE(got.value(QStringLiteral("reason")).toString(), reason);
    // The row for status 400 has a body that says "ok": true. That must not get through, or a
    // caller testing "ok" would take the failure for success.
    QVERIFY(!got.contains(QStringLiteral("ok")));
    QCOMPARE(log.count(), 0);
}

// A server that never stops sending header lines does not hold the call
// past its time-out.
void tst_Request::headerFloodEndsWithinTheTimeout()
{
    QByteArray raw = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 20000; ++i)
        raw += "X-Filler-" + QByteArray::number(i) + ": some value\r\n";
    raw += "Content-Length: 2\r\n\r\n{}";
    StandIn standIn;
    StandIn::Answer answer;
    answer.raw = raw;
    standIn.enqueue(answer);
    REQUEST request;
    pointAt(request, standIn);
    request.silent = true;
    // The time-out is 1.5 seconds, and the check below allows one more second for a slow machine.
    // The limit must cover the header phase too, not just the wait for a body.
    request.timeout = 1500;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(request.get(QByteArrayLiteral("a")), QVariantMap());
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
}

// With the limit set to 1, an answer of about 500 KiB passes and one of about 2 MiB fails. The
// large one is sent once with a Content-Length, where the size is known beforehand, and once in
// chunks, where it shows only while the bytes arrive.
void tst_Request::answersBeyondTheLimitFail()
{
    MSettings::instance()->setValue(QStringLiteral("general/db-reply-limit"), 1);
    const QByteArray small = "{\"_id\":\"a\",\"text\":\"" + QByteArray(500 * 1024, 'x') + "\"}";
    const QByteArray large = "{\"_id\":\"a\",\"text\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}";
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, small));
    standIn.enqueue(StandIn::json(200, large));
    StandIn::Answer chunked;
    // The size in front of a chunk is hexadecimal, and a chunk of size zero ends the body, so this
    // reply is well formed and fails because of its size alone.
    chunked.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        + QByteArray::number(large.size(), 16) + "\r\n" + large + "\r\n0\r\n\r\n";
    standIn.enqueue(chunked);
    REQUEST request;
    pointAt(request, standIn);
    MessageLog log;
    QCOMPARE(
        request.get(QByteArrayLiteral("a")).value(QStringLiteral("_id")).toString(), QStringLiteral("a"));
    QCOMPARE(log.count(), 0);
    // Only an answer cut at the limit says so: a caller may then read less
    // at a time.
    const auto overLimit
        = [&request] { return request.reply->attribute(CurlAccessManager::OverLimitAttribute).toBool(); };
    QVERIFY(!overLimit());
    QCOMPARE(request.get(QByteArrayLiteral("b")), QVariantMap());
    QVERIFY(overLimit());
    QCOMPARE(request.getRaw(QByteArrayLiteral("a"), QStringLiteral("big.bin")), QByteArray());
    QVERIFY(overLimit());
    // One message for the failed get() and one for the failed getRaw(); the small answer added
    // none.
    QCOMPARE(log.count(), 2);
    QVERIFY(log.allText().contains(QStringLiteral("Protocol Failure")));
}

void tst_Request::timeoutReturnsEmptyAndSays()
{
    // Comes before the request is built, since the constructor reads it: the setting 1 becomes a
    // time-out of 1000, from seconds to milliseconds.
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 1);
    StandIn standIn;
    StandIn::Answer never;
    never.neverAnswer = true;
    standIn.setStandingAnswer(never);
    REQUEST request;
    QCOMPARE(request.timeout, 1000);
    pointAt(request, standIn);
    MessageLog log;
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("x"));
    // A PUT that times out returns an empty map, neither an "ok" nor an "error", because the
    // client cannot know whether the server stored the document.
    QCOMPARE(request.put(doc), QVariantMap());
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.messages().first().title(), QStringLiteral("An error occured"));
    QVERIFY(log.messages().first().text().contains(QStringLiteral("Timeout Error")));

    log.clear();
    request.silent = true;
    QCOMPARE(request.get(QByteArrayLiteral("x")), QVariantMap());
    QCOMPARE(log.count(), 0);
}

// The first call gives up after 100 ms while its answer is due at 600 ms. The second call on the
// same object is answered at once, and the wait of 700 ms then lets the moment of the late answer
// pass.
void tst_Request::lateReplyOfAnAbandonedCallChangesNothing()
{
    StandIn standIn;
    StandIn::Answer slow = StandIn::json(200, "{\"_id\":\"slow\"}");
    slow.delayMs = 600;
    standIn.enqueue(slow);
    standIn.enqueue(StandIn::json(200, "{\"_id\":\"second\"}"));
    REQUEST request;
    pointAt(request, standIn);
    request.silent = true;
    request.caching = false;
    request.timeout = 100;
    QCOMPARE(request.get(QByteArrayLiteral("slow")), QVariantMap());
    request.timeout = 5000;
    const QVariantMap second = request.get(QByteArrayLiteral("second"));
    QCOMPARE(second.value(QStringLiteral("_id")).toString(), QStringLiteral("second"));
    // Fixed wait: the slow answer arrives meanwhile and does not come into
    // the request's body.
    QTest::qWait(700);
    // The body must still be that of the second call. A late reply still connected to the object
    // would replace or extend it.
    QCOMPARE(QString::fromUtf8(request.body), QStringLiteral("{\"_id\":\"second\"}"));
}

// Zero means no waiting at all, not waiting without limit: the call has to return an empty map
// although a working server is configured.
void tst_Request::zeroTimeoutEndsAtOnce()
{
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 0);
    REQUEST request;
    request.silent = true;
    QCOMPARE(request.timeout, 0);
    QCOMPARE(request.get(QByteArrayLiteral("anything")), QVariantMap());
}

// Without a host name, or with port 0, there is no server to talk to yet. The constructor then
// makes the request silent and, as checked for the missing host, non-prompting, so the program can
// start without a flood of messages.
void tst_Request::unconfiguredClientIsSilent()
{
    MSettings::instance()->remove(QStringLiteral("db/hostname"));
    REQUEST request;
    QVERIFY(request.silent);
    QVERIFY(!request.checkUnauthorized);
    MessageLog log;
    QCOMPARE(request.get(QByteArrayLiteral("doc")), QVariantMap());
    QCOMPARE(log.count(), 0);

    MSettings::instance()->setValue(QStringLiteral("db/hostname"), QStringLiteral("127.0.0.1"));
    // The host is set again and the port made invalid, so the second request shows that the port
    // alone is enough to make it silent.
    MSettings::instance()->setValue(QStringLiteral("db/port"), 0);
    REQUEST noPort;
    QVERIFY(noPort.silent);
}

void tst_Request::fakeOkNeedsNoServer()
{
    REQUEST request;
    request.hostname = QStringLiteral("127.0.0.1");
    request.port = 1; // nothing listens there
    request.silent = true;
    // The call returns a map with just "ok" set to true. Port 1 has no listener, so a request that
    // did go out would fail and give a different result.
    request.fakeOk = true;
    QVariantMap ok;
    ok.insert(QStringLiteral("ok"), true);
    QCOMPARE(request.get(QByteArrayLiteral("doc")), ok);
}

// With an empty id the path would be that of the database itself, and DELETE on it removes the
// database. The call is therefore refused before sending, with an error in the map and one
// message.
void tst_Request::removeWithEmptyIdSendsNothing()
{
    StandIn standIn;
    REQUEST request;
    pointAt(request, standIn);
    MessageLog log;
    const QVariantMap answer = request.remove(QByteArray(), QByteArrayLiteral("1-abc"));
    QVERIFY(answer.contains(QStringLiteral("error")));
    QCOMPARE(standIn.count(), 0);
    QCOMPARE(log.count(), 1);
}

// The name passed in must match the request's own database. A different name gives an empty map
// and sends nothing; the matching one sends a single DELETE.
void tst_Request::removeDatabaseOnlyTheOwnOne()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, R"({"ok":true})"));
    REQUEST request;
    pointAt(request, standIn);
    QCOMPARE(request.removeDatabase("some-other-db"), QVariantMap());
    QCOMPARE(standIn.count(), 0);
    request.removeDatabase(m_db.toLatin1());
    QCOMPARE(standIn.count(), 1);
    QCOMPARE(standIn.log().first().method, QByteArray("DELETE"));
    QCOMPARE(standIn.log().first().path, "/" + m_db.toLatin1());
}

void tst_Request::asynchronousAnswerArrivesBySignal()
{
    auto *request = new REQUEST(this);
    // In this mode get() returns an empty map at once, and the answer comes later through the data
    // signal. The spy is attached before the call so that it cannot miss it.
    request->synchronous = false;
    QSignalSpy spy(request, &REQUEST::data);
    QCOMPARE(request->get(QByteArray()), QVariantMap());
    QVERIFY(spy.wait(10000));
    // An empty id asks for the database information, so the "db_name" in the signal's map shows
    // that the right database answered.
    QCOMPARE(spy.first().first().toMap().value(QStringLiteral("db_name")).toString(), m_db);
    delete request;
}

// Ids are handed out at "/_uuids", outside a database. The call has to leave out the database name
// for that, and the last check makes sure that the request still has it afterwards.
void tst_Request::uuidComesFromTheServerRoot()
{
    StandIn standIn;
    REQUEST request;
    forwardThrough(request, standIn);
    const QByteArray first = request.uuid();
    const QByteArray second = request.uuid();
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
    QCOMPARE(standIn.log().first().path, QByteArray("/_uuids"));
    QCOMPARE(request.dbname, m_db);
}

// The part after the last slash or backslash is kept, line breaks and tabs become a single blank
// with none left at the end, and other control characters vanish. An empty result tells the caller
// that no usable name remained.
void tst_Request::safeFileNameIsABareName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("up and out") << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
    QTest::newRow("backslashes") << QStringLiteral("..\\a\\b.txt") << QStringLiteral("b.txt");
    QTest::newRow("dot dot") << QStringLiteral("..") << QString();
    // A person's name with a line break, as a vCard's file name.
    QTest::newRow("line break") << QStringLiteral("Jan\nNov\u00e1k.vcf")
                                << QStringLiteral("Jan Nov\u00e1k.vcf");
    QTest::newRow("CR LF and a tab") << QStringLiteral("a\r\n\tb\r\n") << QStringLiteral("a b");
    QTest::newRow("bell, NUL, DEL and C1")
        << QStringLiteral("a\a\0b\x7f\u0080\u009bc") << QStringLiteral("abc");
    // Shows why the order matters: the last part is ".", a control character and "." again, which
    // turns into ".." once that character is dropped. The test for dot names has to come after the
    // removal.
    QTest::newRow("dot dot behind a control character") << QStringLiteral("x/.\x01.") << QString();
    QTest::newRow("only control characters") << QStringLiteral("\x01\x02") << QString();
}

void tst_Request::safeFileNameIsABareName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(REQUEST::safeFileName(name), safe);
}

void tst_Request::openAttachmentWritesTheBareNameInAPrivateFolder()
{

    // Catches the addresses that would be handed to the desktop, so no viewer opens during the
    // test and the case can see which files were meant.
    TestSupport::DesktopCatcher catcher;
    StandIn standIn;
    StandIn::Answer big = StandIn::json(200, QByteArray(100, 'x'));
    big.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
    // A copy of the first answer with 3 bytes in place of 100. Written over the first file without
    // truncation, it would leave 97 old bytes behind.
    StandIn::Answer small = big;
    small.body = "new";
    standIn.enqueue(big);
    standIn.enqueue(small);
    REQUEST request;
    pointAt(request, standIn);
    request.openAttachment(QByteArrayLiteral("doc"), QStringLiteral("../secret/notes.txt"));
    request.openAttachment(QByteArrayLiteral("doc"), QStringLiteral("../secret/notes.txt"));

    QCOMPARE(catcher.urls.size(), 2);
    const QString first = catcher.urls.first().toLocalFile();
    QCOMPARE(first, REQUEST::attachmentFolder() + QStringLiteral("/notes.txt"));
    // The second opening does not replace the file that the first one's
    // viewer shows: it has one of its own, under the same name, holding
    // exactly the smaller attachment.
    const QFileInfo second(catcher.urls.last().toLocalFile());
    QCOMPARE(second.fileName(), QStringLiteral("notes.txt"));
    // The second file lies one folder deeper, in a subfolder of the attachment folder; taking the
    // parent twice leads back to it.
    QCOMPARE(QFileInfo(second.absolutePath()).absolutePath(), REQUEST::attachmentFolder());
    // Both files are read after the second opening, so the first is also shown to be unchanged by
    // it.
    for (const auto &[path, bytes] : { std::make_pair(first, QByteArray(100, 'x')),
             std::make_pair(second.filePath(), QByteArray("new")) }) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
}

// The reason comes from the server and holds markup. It has to appear letter for letter, and the
// plain text format keeps a message box from turning it into a link.
void tst_Request::serverTextIsShownAsPlainText()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(400, "{\"error\":\"bad\",\"reason\":\"<a href='x'>click</a>\"}"));
    REQUEST request;
    pointAt(request, standIn);
    MessageLog log;
    request.get(QByteArrayLiteral("doc"));
    QVERIFY(log.count() >= 1);
    const MESSAGE last = log.messages().last();
    QVERIFY(last.text().contains(QStringLiteral("<a href='x'>click</a>")));
    QCOMPARE(last.format(), Qt::PlainText);
}

// Needs a full application and not just a core one, because the login prompt is a real window that
// one case shows and closes.
QTEST_MAIN(tst_Request)
#include "tst_request.moc"
