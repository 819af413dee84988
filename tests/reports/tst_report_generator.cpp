/*
 * Has reports rendered to PDF by a separate renderer process and checks the bytes returned, the
 * messages shown and the files left behind. A case stores a report whose page calls orvi.begin()
 * and orvi.end() around its output, gives the report id and mostly a contact id to a
 * REPORT_generator, and calls pdf(), which returns nothing on failure. The renderer outlives the
 * single generator, so init() ends it to give each case a fresh start. Some cases start it through
 * a script that records process ids, to tell reuse from replacement.
 */
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "reportfixture.h"
#include "reports/report_generator.h"
#include "standin.h"
#include "testsupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

class tst_ReportGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pdfShowsWhatThePageWrote();
    void rendererReadsWithALoginOutsideLatin1();
    void pageThatNeverBeginsGivesNothing();
    void endlessScriptIsEndedInTime();
    void greedyScriptEndsItsRendererOnly();
    void noTemporaryFolderGivesNothing();
    void webSocketOpensNoConnection();
    void laterReportsReuseTheRenderer();
    void lostRendererIsReplaced_data();
    void lostRendererIsReplaced();

private:
    QByteArray report(const QString &source);
    static QStringList temporaryEntries();
    // The renderer started through a script that notes each start's process
    // id; the ids noted so far.
    void countRendererStarts();
    QList<qint64> rendererStarts() const;
    ReportDb m_db;
    QTemporaryDir m_temp;
    // Outside the test's temporary folder, where the renderer leaves nothing.
    QTemporaryDir m_tools;
};

void tst_ReportGenerator::initTestCase()
{
    TestSupport::initTestCase();
    REPORT_generator::setRendererProgram(QStringLiteral(ORVI_PROGRAM));
    // A temporary folder of this test alone (the renderer inherits it), so
    // that what is left in it can be seen.
    QVERIFY(m_temp.isValid());
    // Has to happen before the first renderer starts, as a process gets its environment at its
    // start. Both QTemporaryDir members were created earlier, under the previous setting, which is
    // what keeps m_tools outside this folder.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    QCOMPARE(QDir::tempPath(), m_temp.path());
}

void tst_ReportGenerator::init()
{
    TestSupport::resetState();
    // Every case begins without a renderer.
    REPORT_generator::endRenderer();
    m_db.create(QStringLiteral("rgen"));
}

void tst_ReportGenerator::cleanup()
{
    // Undoes countRendererStarts(), so the next case does not run through a leftover script.
    REPORT_generator::setRendererProgram(QStringLiteral(ORVI_PROGRAM));
    m_db.drop();
}

// The script appends its own process id to "starts" and then replaces itself with the real
// program. Because exec keeps the process id, the number noted is the renderer's own and can be
// used to kill it.
void tst_ReportGenerator::countRendererStarts()
{
    QVERIFY(m_tools.isValid());
    // Without this, the starts noted by an earlier case would be counted again.
    QFile::remove(m_tools.filePath(QStringLiteral("starts")));
    QFile script(m_tools.filePath(QStringLiteral("renderer")));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Both paths go in through one arg() call, so a percent sign in the first path is not taken
    // for a placeholder.
    script.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec '%2' \"$@\"\n")
                     .arg(m_tools.filePath(QStringLiteral("starts")), QStringLiteral(ORVI_PROGRAM))
                     .toUtf8());
    // Closing writes out the buffered text, so the script is complete before anything runs it.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    REPORT_generator::setRendererProgram(script.fileName());
}

// A missing file means that nothing was started yet and gives an empty list. The file ends in a
// newline, so splitting "12\n" gives "12" and an empty piece, which is skipped.
QList<qint64> tst_ReportGenerator::rendererStarts() const
{
    QFile log(m_tools.filePath(QStringLiteral("starts")));
    QList<qint64> ids;
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray &line : log.readAll().split('\n'))
            if (!line.isEmpty())
                ids.append(line.toLongLong());
    return ids;
}

// Uses the fixed id "R". A case that needs a second report beside it stores that one itself under
// another id, as "Q" and "slow" below.
QByteArray tst_ReportGenerator::report(const QString &source)
{
    m_db.put("R", "report",
        { { QStringLiteral("name"), QStringLiteral("Sales") }, { QStringLiteral("source"), source } });
    return "R";
}

// Includes hidden entries, so a leftover whose name starts with a dot is seen too. entryList()
// sorts by name, so two results can be compared directly.
QStringList tst_ReportGenerator::temporaryEntries()
{
    return QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void tst_ReportGenerator::pdfShowsWhatThePageWrote()
{
    m_db.put("C7", "person", { { QStringLiteral("surname"), QStringLiteral("Contact") } });
    // Zone zB is not granted to the current user, so the page gets an object with an error in
    // place of this document and prints "forbidden".
    m_db.put("hidden", "person",
        { { QStringLiteral("surname"), QStringLiteral("Hidden") },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("zB") } } });
    const QByteArray id
        = report(QStringLiteral("<html><body><script>orvi.begin();"
                                "document.write('<p>Contact ' + orvi.contactId() + ' ' + "
                                "orvi.document(orvi.contactId()).surname + '</p>');"
                                "document.write('<p>Hidden ' + orvi.document('hidden').error + '</p>');"
                                "orvi.end();</script></body></html>"));
    // Taken while no renderer runs, since init() ended it; the comparison below therefore has to
    // wait until this case has ended its own.
    const QStringList before = temporaryEntries();
    TestSupport::MessageLog messages;

    REPORT_generator generator;
    // The name comes from the report document, so it is empty until an id is set.
    QCOMPARE(generator.name(), QString());
    generator.setReportId(id);
    generator.setContactId("C7");
    QCOMPARE(generator.name(), QStringLiteral("Sales"));
    const QByteArray pdf = generator.pdf();
    QVERIFY(pdf.startsWith("%PDF"));
    QCOMPARE(messages.count(), 0);
    // The renderer's folder goes with it.
    REPORT_generator::endRenderer();
    QCOMPARE(temporaryEntries(), before);

    const QString shown = TestSupport::pdfText(pdf);
    QVERIFY2(shown.contains(QStringLiteral("Contact C7 Contact")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Hidden forbidden")), qPrintable(shown));
}

// The renderer reads the database with the working login as it was typed:
// one that only that user may read.
void tst_ReportGenerator::rendererReadsWithALoginOutsideLatin1()
{
    // Both texts hold characters that Latin-1 has no code for, so a login squeezed into that
    // encoding on its way to the renderer would no longer match.
    const QString user = TestSupport::ownName(QString::fromUtf8("\xc5\x81ukasz"));
    const QString password = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    users->putRaw(QByteArray(), QByteArray()); // the in-memory server may lack it
    QVERIFY2(TestSupport::saveLogin(users.data(), user, password), users->body.constData());
    // Set up as soon as the login exists, so that a failed check further down, which returns from
    // the function, still removes it. It refers to users and user and is declared after them, so
    // it runs while both are alive.
    const auto removeLogin = qScopeGuard([&] { TestSupport::removeLogin(users.data(), user); });
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    QVERIFY(TestSupport::restrictToMembers(admin.data(), { user }));
    MSettings::instance()->setValue(QStringLiteral("db/user"), user);
    MSettings::instance()->setValue(QStringLiteral("db/password"), password);
    m_db.put("C7", "person", { { QStringLiteral("surname"), QStringLiteral("Contact") } });
    const QByteArray id
        = report(QStringLiteral("<html><body><script>orvi.begin();"
                                "document.write('<p>Read ' + orvi.document('C7').surname + '</p>');"
                                "orvi.end();</script></body></html>"));

    TestSupport::MessageLog messages;
    REPORT_generator generator;
    generator.setReportId(id);
    generator.setContactId("C7");
    const QString shown = TestSupport::pdfText(generator.pdf());
    QVERIFY2(shown.contains(QStringLiteral("Read Contact")), qPrintable(shown));
    QVERIFY2(messages.count() == 0, qPrintable(messages.allText()));
}

void tst_ReportGenerator::pageThatNeverBeginsGivesNothing()
{
    // The page loads but calls neither orvi.begin() nor orvi.end(), which has to end in an empty
    // result and one message.
    const QByteArray id = report(QStringLiteral("<html><body>No announcements</body></html>"));
    TestSupport::MessageLog messages;
    REPORT_generator generator;
    generator.setReportId(id);
    generator.setContactId("C7");
    QVERIFY(generator.pdf().isEmpty());
    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Problem creating report") });
    // No document C7 is stored here; the id only has to turn up at the end of the message, to show
    // which report failed.
    QVERIFY(messages.messages().first().text().endsWith(QStringLiteral("id: C7")));
}

void tst_ReportGenerator::endlessScriptIsEndedInTime()
{
    // The limit is in seconds. It is kept short because this case has to wait it out.
    MSettings::instance()->setValue(QStringLiteral("general/report-timeout"), 3);
    const QByteArray id
        = report(QStringLiteral("<html><body><script>orvi.begin(); while (true) {}</script></body></html>"));
    TestSupport::MessageLog messages;
    int ticks = 0;
    QTimer timer;
    // Shows that pdf() keeps the event loop running while it waits: the timer can fire only from
    // there. About 30 ticks fit into three seconds, and one is enough.
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(100);
    const QStringList before = temporaryEntries();

    REPORT_generator generator;
    generator.setReportId(id);
    generator.setContactId("C8");
    QVERIFY(generator.pdf().isEmpty());
    QVERIFY(ticks > 0);
    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Problem creating report") });
    QVERIFY(messages.messages().first().text().endsWith(QStringLiteral("id: C8")));
    // Compared without a call to endRenderer(): a renderer that ran over its time has to be gone,
    // with its folder, when pdf() returns.
    QCOMPARE(temporaryEntries(), before);
}

// A page that allocates without end takes the renderer with it, not the
// program; the next report gets a renderer of its own.
void tst_ReportGenerator::greedyScriptEndsItsRendererOnly()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the renderer has no data limit in builds with the address sanitizer");
#endif
    // Long enough that the failure comes from the memory used and not from the time limit.
    MSettings::instance()->setValue(QStringLiteral("general/report-timeout"), 300);
    // The loop would keep 600000 strings of 1000 characters or more, some 600 million characters
    // in all, before it writes anything or calls orvi.end().
    const QByteArray id = report(
        QStringLiteral("<html><body><script>orvi.begin(); var a = []; var s = new Array(1001).join('y');"
                       " for (var i = 0; i < 600000; i++) a.push((s + i).substring(1));"
                       " document.write('All of it'); orvi.end();</script></body></html>"));
    TestSupport::MessageLog messages;
    REPORT_generator generator;
    generator.setReportId(id);
    generator.setContactId("C9");
    QVERIFY(generator.pdf().isEmpty());
    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Problem creating report") });

    m_db.put("Q", "report",
        { { QStringLiteral("name"), QStringLiteral("Quick") },
            { QStringLiteral("source"),
                QStringLiteral("<html><body><script>orvi.begin(); document.write('Quick page');"
                               "orvi.end();</script></body></html>") } });
    // endRenderer() is not called in between, so pdf() itself has to notice the loss and start
    // another renderer.
    REPORT_generator next;
    next.setReportId("Q");
    next.setContactId("C9");
    QVERIFY(next.pdf().startsWith("%PDF"));
}

void tst_ReportGenerator::noTemporaryFolderGivesNothing()
{
    const QByteArray id
        = report(QStringLiteral("<html><body><script>orvi.begin(); orvi.end();</script></body></html>"));
    REPORT_generator generator;
    generator.setReportId(id);
    // A plain file in place of a folder: nothing can be created below it. No renderer is running
    // yet, so this report would have to start one under the broken setting.
    QFile notAFolder(m_temp.path() + QStringLiteral("/file"));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
    const QByteArray pdf = generator.pdf();
    // Put back before the result is checked. A failed QVERIFY returns at once and would leave the
    // later cases without a temporary folder.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    notAFolder.remove();
    QVERIFY(pdf.isEmpty());
}

// The renderer process refuses a page's WebSockets as the report window does.
void tst_ReportGenerator::webSocketOpensNoConnection()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, "{}"));
    // The page looks at its socket every 20 ms and calls orvi.end() only once the socket is
    // closed, so the report cannot finish before the connection was decided. If the socket did
    // open, the page would send the contact's document through it.
    const QByteArray id = report(
        QStringLiteral("<html><body><script>orvi.begin();"
                       "var s = new WebSocket('ws://127.0.0.1:%1/');"
                       "s.onopen = function() { s.send(JSON.stringify(orvi.document(orvi.contactId()))); };"
                       "(function wait() { if (s.readyState == WebSocket.CLOSED) orvi.end(); else "
                       "setTimeout(wait, 20); })();"
                       "</script></body></html>")
            .arg(standIn.port()));
    m_db.put("C9", "person", { { QStringLiteral("surname"), QStringLiteral("Contact") } });
    TestSupport::MessageLog messages;
    REPORT_generator generator;
    generator.setReportId(id);
    generator.setContactId("C9");
    // The refusal must not harm the report itself: the PDF is made and no message appears.
    QVERIFY(generator.pdf().startsWith("%PDF"));
    QCOMPARE(messages.count(), 0);

    // Neither value equals the expected 0, so the comparisons below fail if the probe does not get
    // through.
    int connections = -1;
    int requests = -1;
    reachedBeforeProbe(standIn, &connections, &requests);
    QCOMPARE(connections, 0);
    QCOMPARE(requests, 0);
}

// One renderer serves report after report, and each sees the database as
// it is then, not as an earlier report read it.
void tst_ReportGenerator::laterReportsReuseTheRenderer()
{
    // Has to come before the first pdf() of the case, because the program is chosen when a
    // renderer starts.
    countRendererStarts();
    const QByteArray id = report(QStringLiteral("<html><body><script>orvi.begin();"
                                                "document.write('<p>Contact ' + "
                                                "orvi.document(orvi.contactId()).surname + '</p>');"
                                                "orvi.end();</script></body></html>"));
    TestSupport::MessageLog messages;
    QStringList shown;
    for (const QString &surname : { QStringLiteral("First"), QStringLiteral("Second") }) {
        // The second round writes to an id that exists already. The check makes sure that the
        // change went in; otherwise an old surname in the PDF would be blamed on the renderer.
        QVERIFY(!m_db.put("C7", "person", { { QStringLiteral("surname"), surname } }).isEmpty());
        REPORT_generator generator;
        generator.setReportId(id);
        generator.setContactId("C7");
        shown.append(TestSupport::pdfText(generator.pdf()));
    }
    QVERIFY2(shown.at(0).contains(QStringLiteral("Contact First")), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(1).contains(QStringLiteral("Contact Second")), qPrintable(shown.at(1)));
    QCOMPARE(messages.count(), 0);
    // Two generators, one start: the renderer does not end with the generator that first needed
    // it.
    QCOMPARE(rendererStarts().size(), 1);
}

// A renderer that ran over its time, or that ended, killed before or while
// it worked on a report: the report it worked on fails as today, and the
// next one starts a new renderer.
void tst_ReportGenerator::lostRendererIsReplaced_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("lostReportFails");
    QTest::newRow("ran over its time") << "overrun" << true;
    // Nothing was in work when this renderer died, so the next report should succeed on a new one
    // without a message. In the other two rows a report is lost with its renderer.
    QTest::newRow("killed between reports") << "killed idle" << false;
    QTest::newRow("killed during a report") << "killed working" << true;
}

void tst_ReportGenerator::lostRendererIsReplaced()
{
    QFETCH(QString, how);
    QFETCH(bool, lostReportFails);
    countRendererStarts();
    // Time enough for any report on a loaded machine; only the overrun
    // below gets a short one.
    const auto setTimeLimit = [](int seconds) {
        MSettings::instance()->setValue(QStringLiteral("general/report-timeout"), seconds);
    };
    setTimeLimit(300);
    const QByteArray quick
        = report(QStringLiteral("<html><body><script>orvi.begin(); document.write('Quick page');"
                                "orvi.end();</script></body></html>"));
    // The overrun page never gives control back. The other one has its text written at once but
    // calls orvi.end() only after 60 seconds, which leaves a wide gap to kill the renderer in.
    m_db.put("slow", "report",
        { { QStringLiteral("name"), QStringLiteral("Slow") },
            { QStringLiteral("source"),
                how == QLatin1String("overrun")
                    ? QStringLiteral(
                        "<html><body><script>orvi.begin(); while (true) {}</script></body></html>")
                    : QStringLiteral(
                        "<html><body><script>orvi.begin(); document.write('Slow page');"
                        "setTimeout(function() { orvi.end(); }, 60000);</script></body></html>") } });
    // Makes a new generator for each call, so only the renderer process can carry over from one
    // report to the next.
    const auto render = [](const QByteArray &reportId) {
        REPORT_generator generator;
        generator.setReportId(reportId);
        generator.setContactId("C1");
        return generator.pdf();
    };
    const auto gone = [](qint64 pid) {
        // Killed and not yet reaped by its parent counts as gone.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that was killed but not reaped still has its entry, as in "4242 (name) Z 1";
        // the state letter follows the closing bracket of the name.
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };

    // Brings up the first renderer, so that there is a process id to kill and a count to start
    // from.
    QVERIFY(render(quick).startsWith("%PDF"));
    QCOMPARE(rendererStarts().size(), 1);
    const qint64 first = rendererStarts().first();
    // Begins after the first report, so the checks below see only what the lost one caused.
    TestSupport::MessageLog messages;
    QTimer killer;
    if (how == QLatin1String("killed idle")) {
        QVERIFY(::kill(pid_t(first), SIGKILL) == 0);
        // kill() returns before the process has ended. Without this wait the next report could
        // still meet the dying renderer, which is not the idle case meant here.
        QTRY_VERIFY(gone(first));
    } else if (how == QLatin1String("killed working")) {
        // Once the slow page has written its text it waits a minute: the
        // renderer has long taken the job when it is killed.
        killer.setSingleShot(true);
        connect(&killer, &QTimer::timeout, this, [first] { ::kill(pid_t(first), SIGKILL); });
        // Started before render(), which blocks, and fired by the event loop that runs inside it.
        // Five seconds fall well before the page's 60.
        killer.start(5000);
    } else {
        // Shortened only now, so the first report and its renderer's start had the long limit.
        setTimeLimit(3);
    }
    // The idle case asks for the quick page because that report should succeed; the other two need
    // the slow page to lose their renderer while it works.
    const QByteArray lost = render(how == QLatin1String("killed idle") ? quick : QByteArray("slow"));
    // Raised again before anything else is rendered, or the last report would have only three
    // seconds, including the start of a new renderer.
    setTimeLimit(300);
    if (lostReportFails) {
        QVERIFY(lost.isEmpty());
        QCOMPARE(messages.titles(), QStringList { QStringLiteral("Problem creating report") });
        // Checked without waiting: once pdf() has returned, the lost renderer must have ended
        // already.
        QVERIFY(gone(first));
    } else {
        QVERIFY(lost.startsWith("%PDF"));
        QCOMPARE(messages.count(), 0);
    }
    // A lost report was the first renderer's; the other one, the second's.
    QCOMPARE(rendererStarts().size(), lostReportFails ? 1 : 2);

    // After a lost report this call starts the second renderer; in the idle case the second one is
    // running already and is used again. Either way the count ends at 2.
    const QByteArray after = render(quick);
    QVERIFY(after.startsWith("%PDF"));
    QVERIFY(TestSupport::pdfText(after).contains(QStringLiteral("Quick page")));
    // The replacement serves on.
    QCOMPARE(rendererStarts().size(), 2);
    QVERIFY(rendererStarts().at(1) != first);
}

QTEST_MAIN(tst_ReportGenerator)
#include "tst_report_generator.moc"
