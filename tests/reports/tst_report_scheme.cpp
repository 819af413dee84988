/*
 * Tests REPORT_reply, which answers orvi: URLs from the database, both alone and behind
 * REPORT_access_manager in a QWebPage. Before a test runs, init() stores two projects: P, which
 * the user may read, and H, whose zone gets it refused. The direct tests build a reply and compare
 * its signals, error, headers and body. The page tests install the access manager, load HTML whose
 * handlers write to window variables, and poll these from C++ while the event loop runs. StandIn
 * plays a server that no page may reach, so its counters are compared only after the page's
 * attempts have ended.
 */
#include "database/json.h"
#include "database/request.h"
#include "reportfixture.h"
#include "reports/report_access_manager.h"
#include "reports/report_reply.h"
#include "standin.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>

class tst_ReportScheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init();
    void cleanup();

    void replyIsReadInPiecesAfterItsSignals();
    void fieldsComeAsUtf8Text_data();
    void fieldsComeAsUtf8Text();
    void pathsComeByteForByte();
    void missingOrRefusedDocumentsFail_data();
    void missingOrRefusedDocumentsFail();
    void pageLoadsPicturesAndFields();
    void pageReachesNothingElse();
    void webSocketsOpenNoConnection_data();
    void webSocketsOpenNoConnection();
    void pagesClosedWhileTheirWorkersRun_data();
    void pagesClosedWhileTheirWorkersRun();

private:
    static QByteArray png();
    // Created by init() and dropped by cleanup(), which Qt Test also calls around each data row,
    // so nothing a row stores is left for the next one.
    ReportDb m_db;
};

// Encodes a red image 7 pixels wide and 5 high. init() stores these bytes and
// pathsComeByteForByte() encodes them again to compare, so the result must be the same on each
// call. The width of 7 is what the page test reads back as naturalWidth.
QByteArray tst_ReportScheme::png()
{
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void tst_ReportScheme::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("rscheme"));
    QVariantMap logo;
    logo.insert(QStringLiteral("content_type"), QStringLiteral("image/png"));
    // An inline attachment travels as base64 text inside the JSON document; the server decodes it,
    // so orvi:P/logo.png has to give the raw PNG bytes.
    logo.insert(QStringLiteral("data"), QString::fromLatin1(png().toBase64()));
    // The fields cover the kinds of value the tests ask for: text outside ASCII, exactly ten
    // bytes, a number and a list.
    m_db.put("P", "project",
        { { QStringLiteral("name"), QStringLiteral("Žluťoučký kůň") },
            { QStringLiteral("ten"), QStringLiteral("0123456789") }, { QStringLiteral("count"), 42 },
            { QStringLiteral("tags"), QVariantList { QStringLiteral("a") } },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("zA") } },
            { QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("logo.png"), logo } } } });
    // H has the same attachment as P and differs in its zone, so a failure to load its logo comes
    // from the refusal and not from a missing picture.
    m_db.put("H", "project",
        { { QStringLiteral("name"), QStringLiteral("Hidden") },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("zB") } },
            { QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("logo.png"), logo } } } });
}

void tst_ReportScheme::cleanup()
{
    m_db.drop();
}

void tst_ReportScheme::replyIsReadInPiecesAfterItsSignals()
{
    QScopedPointer<REPORT_reply> reply(new REPORT_reply(QUrl(QStringLiteral("orvi:P?ten"))));
    QStringList order;
    // Signals emitted inside the constructor would be over before these connections exist and
    // would be missing from the list. The comparison below therefore also requires all three to
    // come later, from the event loop.
    connect(reply.data(), &QNetworkReply::metaDataChanged, this, [&] { order << QStringLiteral("meta"); });
    connect(reply.data(), &QNetworkReply::readyRead, this, [&] { order << QStringLiteral("ready"); });
    connect(reply.data(), &QNetworkReply::finished, this, [&] { order << QStringLiteral("finished"); });
    QVERIFY(order.isEmpty());
    QTRY_COMPARE(
        order, (QStringList { QStringLiteral("meta"), QStringLiteral("ready"), QStringLiteral("finished") }));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    // Ten bytes read four at a time: 10 are available and 4 are read, then 6 and 4, then 2 and 2.
    // The fourth read finds 0 available and must return -1, the end of the data, rather than 0.
    char buffer[4];
    QList<qint64> available;
    QList<qint64> reads;
    for (int i = 0; i < 4; ++i) {
        available << reply->bytesAvailable();
        reads << reply->read(buffer, 4);
    }
    QCOMPARE(available, (QList<qint64> { 10, 6, 2, 0 }));
    QCOMPARE(reads, (QList<qint64> { 4, 4, 2, -1 }));
}

void tst_ReportScheme::fieldsComeAsUtf8Text_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("body");

    // 13 characters, six of them outside ASCII and two bytes long each in UTF-8, make 19 bytes.
    // Content-Length must be 19, so a count of characters would fail.
    const QByteArray name = QStringLiteral("Žluťoučký kůň").toUtf8();
    QTest::newRow("key alone") << QStringLiteral("orvi:P?name") << name;
    // Only the key of the first query item chooses the field; its value and the items after it
    // change nothing.
    QTest::newRow("key with a value, more items") << QStringLiteral("orvi:P?name=x&color") << name;
    QTest::newRow("number") << QStringLiteral("orvi:P?count") << QByteArray("42");
    // A list has no text form here and gives an empty body without an error, just as an absent
    // field does. Only a missing or refused document makes a field request fail.
    QTest::newRow("list") << QStringLiteral("orvi:P?tags") << QByteArray();
    QTest::newRow("no such field") << QStringLiteral("orvi:P?nothing") << QByteArray();
}

void tst_ReportScheme::fieldsComeAsUtf8Text()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, body);
    REPORT_reply reply { QUrl(url) };
    QSignalSpy finished(&reply, &QNetworkReply::finished);
    // The wait succeeds only if finished is emitted after the spy was attached, so it relies on
    // the reply putting off its signals until the event loop runs.
    QVERIFY(finished.wait());
    QCOMPARE(reply.error(), QNetworkReply::NoError);
    QCOMPARE(reply.header(QNetworkRequest::ContentTypeHeader).toString(),
        QStringLiteral("text/plain; charset=utf-8"));
    QCOMPARE(reply.header(QNetworkRequest::ContentLengthHeader).toInt(), body.size());
    QCOMPARE(reply.readAll(), body);
}

void tst_ReportScheme::pathsComeByteForByte()
{
    {
        // Nothing waits for finished in this test: error, headers and body must be readable as
        // soon as the constructor returns, even though the signals come later.
        REPORT_reply reply { QUrl(QStringLiteral("orvi:P/logo.png")) };
        QCOMPARE(reply.error(), QNetworkReply::NoError);
        QCOMPARE(reply.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
        QCOMPARE(reply.readAll(), png());
    }
    {
        // A document the cache holds still comes from the server: its
        // Content-Type and bytes are those of a real answer.
        REQUEST cached;
        QVERIFY(cached.get("P").contains(QStringLiteral("_id")));
        REPORT_reply reply { QUrl(QStringLiteral("orvi:P")) };
        QCOMPARE(reply.error(), QNetworkReply::NoError);
        // Comparing only the start leaves room for parameters after the type, such as a charset.
        QVERIFY(reply.header(QNetworkRequest::ContentTypeHeader)
                    .toString()
                    .startsWith(QLatin1String("application/json")));
        const QVariantMap doc = Json::parse(reply.readAll()).toMap();
        QCOMPARE(doc.value(QStringLiteral("ten")).toString(), QStringLiteral("0123456789"));
    }
}

void tst_ReportScheme::missingOrRefusedDocumentsFail_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    const QNetworkReply::NetworkError missing = QNetworkReply::ContentNotFoundError;
    const QNetworkReply::NetworkError refused = QNetworkReply::ContentAccessDenied;
    QTest::newRow("missing attachment") << QStringLiteral("orvi:P/nothing.png") << 404 << missing;
    QTest::newRow("missing document") << QStringLiteral("orvi:X") << 404 << missing;
    // Unlike an unknown field of P, which gives an empty body, a field of an unknown document is a
    // 404.
    QTest::newRow("field of a missing document") << QStringLiteral("orvi:X?name") << 404 << missing;
    QTest::newRow("refused document") << QStringLiteral("orvi:H") << 403 << refused;
    QTest::newRow("attachment of a refused document") << QStringLiteral("orvi:H/logo.png") << 403 << refused;
    QTest::newRow("field of a refused document") << QStringLiteral("orvi:H?name") << 403 << refused;
    // Neither this path nor the next names a document, and both get the 403 of a refused document
    // instead of a 404.
    QTest::newRow("server resource") << QStringLiteral("orvi:_all_docs") << 403 << refused;
    QTest::newRow("step up") << QStringLiteral("orvi:P/../../_users") << 403 << refused;
}

void tst_ReportScheme::missingOrRefusedDocumentsFail()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    TestSupport::MessageLog messages;
    REPORT_reply reply { QUrl(url) };
    QSignalSpy finished(&reply, &QNetworkReply::finished);
    QVERIFY(finished.wait());
    QCOMPARE(reply.error(), error);
    // For orvi:X the text must be "orvi:X: 404".
    QCOMPARE(reply.errorString(), QStringLiteral("%1: %2").arg(reply.url().toString()).arg(status));
    QCOMPARE(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    // "Hidden" is the name stored in H, so a refusal that carried the document or its field in the
    // body would show here.
    QVERIFY(!reply.readAll().contains("Hidden"));
}

void tst_ReportScheme::pageLoadsPicturesAndFields()
{
    QWebPage page;
    // Installed before any content is set, so that the first requests of the page already pass
    // through it.
    REPORT_access_manager::install(&page, &page);
    QSignalSpy loaded(&page, &QWebPage::loadFinished);
    // Each handler leaves its result in a window variable: the logo its width, the other two
    // pictures the word "error". In the iframe's address &amp; is HTML for &, so the URL requested
    // is orvi:P?name&color.
    page.mainFrame()->setHtml(
        QStringLiteral("<html><body>"
                       "<img id='logo' src='orvi:P/logo.png' onload='window.logo = this.naturalWidth'>"
                       "<img id='missing' src='orvi:P/nothing.png' onerror='window.missing = \"error\"'>"
                       "<img id='hidden' src='orvi:H/logo.png' onerror='window.hidden = \"error\"'>"
                       "<iframe src='orvi:P?name&amp;color'></iframe>"
                       "</body></html>"));
    // wait() notices only signals emitted while it runs, so the load has to finish in the event
    // loop and not within setHtml().
    QVERIFY(loaded.wait());
    QWebFrame *frame = page.mainFrame();
    // A variable not yet set converts to 0, so polling goes on until onload has stored the real
    // width.
    QTRY_COMPARE(frame->evaluateJavaScript(QStringLiteral("window.logo")).toInt(), 7);
    QTRY_COMPARE(
        frame->evaluateJavaScript(QStringLiteral("window.missing")).toString(), QStringLiteral("error"));
    QTRY_COMPARE(
        frame->evaluateJavaScript(QStringLiteral("window.hidden")).toString(), QStringLiteral("error"));
    QCOMPARE(frame->childFrames().size(), 1);
    QTRY_COMPARE(frame->childFrames().first()->toPlainText(), QStringLiteral("Žluťoučký kůň"));
    // A field as the page's own content.
    page.mainFrame()->load(QUrl(QStringLiteral("orvi:P?name&color")));
    // The spy still holds the first load, but wait() asks for a further loadFinished, the one of
    // this second load.
    QVERIFY(loaded.wait());
    QCOMPARE(frame->toPlainText(), QStringLiteral("Žluťoučký kůň"));
}

void tst_ReportScheme::pageReachesNothingElse()
{
    StandIn standIn;
    // An answer stands ready, so a request that did get through would show up in the counters
    // below.
    standIn.enqueue(StandIn::json(200, "{}"));
    QWebPage page;
    REPORT_access_manager::install(&page, &page);
    QSignalSpy loaded(&page, &QWebPage::loadFinished);
    const QString base = standIn.baseUrl();
    page.mainFrame()->setHtml(QStringLiteral(
        "<html><body>"
        "<img src='%1/picture.png' onerror='window.picture = \"error\"'>"
        "<iframe id='f' src='file:///etc/hostname'></iframe>"
        "<script>"
        "var x = new XMLHttpRequest(); x.open('POST', '%1/db/_bulk_docs', true);"
        "x.onreadystatechange = function() { if (x.readyState == 4) window.posted = 'done'; };"
        "x.send('{}');"
        "var y = new XMLHttpRequest(); y.open('POST', 'orvi:P', true);"
        "y.onreadystatechange = function() { if (y.readyState == 4) window.orviPost = y.status; };"
        "y.send('{}');"
        "</script></body></html>")
                                  .arg(base));
    QVERIFY(loaded.wait());
    QWebFrame *frame = page.mainFrame();
    // These waits make sure the attempts are over before the counters are read. They prove no more
    // than that: "{}" is no picture and would also raise onerror, and readyState 4 is reached by
    // failed and successful requests alike.
    QTRY_COMPARE(
        frame->evaluateJavaScript(QStringLiteral("window.picture")).toString(), QStringLiteral("error"));
    QTRY_COMPARE(
        frame->evaluateJavaScript(QStringLiteral("window.posted")).toString(), QStringLiteral("done"));
    // An unset variable also converts to 0, so the test first waits until a status has been
    // stored. Otherwise the comparison with 0 could pass before the request had ended.
    QTRY_VERIFY(frame->evaluateJavaScript(QStringLiteral("window.orviPost")).isValid());
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("window.orviPost")).toInt(), 0);
    QCOMPARE(frame->childFrames().size(), 1);
    // The frame holds the engine's error page at most, never the file.
    QWebFrame *child = frame->childFrames().first();
    QVERIFY(child->url().isEmpty());
    QFile hostname(QStringLiteral("/etc/hostname"));
    // Where the file cannot be opened or is empty, the check of the frame's URL above stands
    // alone.
    if (hostname.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(hostname.readAll()).trimmed();
        QVERIFY(text.isEmpty() || !child->toPlainText().contains(QStringLiteral("\n") + text));
    }
    QCOMPARE(standIn.count(), 0);
    QCOMPARE(standIn.connections(), 0);
}

void tst_ReportScheme::webSocketsOpenNoConnection_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("inWorker");
    QTest::newRow("loopback address") << QStringLiteral("ws://127.0.0.1:%1/") << false;
    QTest::newRow("host name") << QStringLiteral("ws://localhost:%1/feed") << false;
    QTest::newRow("secure") << QStringLiteral("wss://127.0.0.1:%1/") << false;
    QTest::newRow("from a worker") << QStringLiteral("ws://127.0.0.1:%1/") << true;
}

// The engine opens WebSockets past the page's access manager; none may
// leave a report page.
void tst_ReportScheme::webSocketsOpenNoConnection()
{
    QFETCH(QString, address);
    QFETCH(bool, inWorker);
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, "{}"));
    // report() tells the page the socket's state, or "open".
    const QString socket = QStringLiteral("var s = new WebSocket('%1');"
                                          "s.onopen = function() { report('open'); s.send('orvi.get'); };"
                                          "setInterval(function() { report(s.readyState); }, 20);")
                               .arg(address.arg(standIn.port()));
    // window.opened is set once and never cleared, while window.state follows the latest report. A
    // socket that opened and then closed therefore still fails the test.
    const QString shown = QStringLiteral("function shown(v) { if (v == 'open') window.opened = true; "
                                         "else window.state = v; }");
    QString script = shown;
    if (inWorker) {
        // A worker has no window, so there report() posts a message and the page passes it on to
        // shown(). Serializing the source as JSON turns it into a quoted string literal that can
        // stand inside the Blob's array.
        const QString worker = QStringLiteral("function report(v) { postMessage(v); }") + socket;
        script += QStringLiteral("var w = new Worker(URL.createObjectURL(new Blob([%1])));"
                                 "w.onmessage = function(e) { shown(e.data); };")
                      .arg(QString::fromUtf8(Json::serialize(QVariant(worker))));
    } else {
        script += QStringLiteral("var report = shown;") + socket;
    }
    QWebPage page;
    REPORT_access_manager::install(&page, &page);
    page.mainFrame()->setHtml(QStringLiteral("<html><body><script>%1</script></body></html>").arg(script));
    QWebFrame *frame = page.mainFrame();
    // 3: CLOSED
    QTRY_COMPARE(frame->evaluateJavaScript(QStringLiteral("window.state")).toInt(), 3);
    // Checked only after state 3 was seen, since before that the socket might still have opened.
    QVERIFY(!frame->evaluateJavaScript(QStringLiteral("window.opened")).toBool());

    // Starting from -1 makes the comparisons fail if the call leaves a count unset.
    int connections = -1;
    int requests = -1;
    reachedBeforeProbe(standIn, &connections, &requests);
    QCOMPARE(connections, 0);
    QCOMPARE(requests, 0);
}

void tst_ReportScheme::pagesClosedWhileTheirWorkersRun_data()
{
    // The number of worker messages the page must have counted before it is deleted, summed over
    // its four workers.
    QTest::addColumn<int>("messages");
    QTest::newRow("at once") << 0;
    QTest::newRow("after the first message") << 1;
    QTest::newRow("while they run") << 5;
}

// A page goes while its workers start, read, time and open sockets; the
// program goes on.
void tst_ReportScheme::pagesClosedWhileTheirWorkersRun()
{
    QFETCH(int, messages);
    // Timer ticks and echoes run only once the worker's script has come to its end, so the first
    // message a worker posts is the status of its synchronous GET. The second GET is asynchronous
    // and may still be under way when the page goes.
    const QString worker = QStringLiteral(
        "var n = 0; setInterval(function() { postMessage(++n); }, 1);"
        "onmessage = function(e) { postMessage(e.data); };"
        "var s = new WebSocket('ws://127.0.0.1:9/');"
        "var x = new XMLHttpRequest(); x.open('GET', 'orvi:P?name', false); x.send(); postMessage(x.status);"
        "var y = new XMLHttpRequest(); y.open('GET', 'orvi:P', true); y.send();");
    // Each worker has messages waiting when its page goes.
    const QString script = QStringLiteral(
        "window.count = 0; var url = URL.createObjectURL(new Blob([%1])); var workers = [];"
        "for (var i = 0; i < 4; ++i) {"
        "  var w = new Worker(url); w.onmessage = function() { ++window.count; }; workers.push(w); }"
        "function flood() {"
        "  for (var i = 0; i < 200; ++i) workers.forEach(function(w) { w.postMessage(i); }); }")
                               .arg(QString::fromUtf8(Json::serialize(QVariant(worker))));
    for (int round = 0; round < 25; ++round) {
        auto *page = new QWebPage;
        REPORT_access_manager::install(page, page);
        page->mainFrame()->setHtml(
            QStringLiteral("<html><body><script>%1</script></body></html>").arg(script));
        // With 0 the event loop does not run between setHtml() and delete, so the page goes while
        // its workers are still starting.
        if (messages > 0)
            QTRY_VERIFY(
                page->mainFrame()->evaluateJavaScript(QStringLiteral("window.count")).toInt() >= messages);
        // Posts 200 messages to each of the four workers, 800 in all. The delete follows without a
        // return to the event loop, so answers from the workers are still undelivered at that
        // moment.
        page->mainFrame()->evaluateJavaScript(QStringLiteral("flood()"));
        delete page;
    }
    // The engine goes on.
    QWebPage page;
    page.mainFrame()->setHtml(QStringLiteral("<html><body>alive</body></html>"));
    QTRY_COMPARE(page.mainFrame()->toPlainText(), QStringLiteral("alive"));
}

// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(tst_ReportScheme)
#include "tst_report_scheme.moc"
