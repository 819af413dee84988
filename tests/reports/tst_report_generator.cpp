#include "database/message.h"
#include "database/msettings.h"
#include "reports/report_generator.h"

#include "reportfixture.h"
#include "standin.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

class tst_ReportGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pdfShowsWhatThePageWrote();
    void pageThatNeverBeginsGivesNothing();
    void endlessScriptIsEndedInTime();
    void noTemporaryFolderGivesNothing();
    void webSocketOpensNoConnection();

private:
    QByteArray report(const QString &source);
    static QStringList temporaryEntries();
    ReportDb m_db;
    QTemporaryDir m_temp;
};

void tst_ReportGenerator::initTestCase()
{
    TestSupport::initTestCase();
    REPORT_generator::setRendererProgram(QStringLiteral(ORVI_PROGRAM));
    // A temporary folder of this test alone (the renderer inherits it), so
    // that what is left in it can be seen.
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    QCOMPARE(QDir::tempPath(), m_temp.path());
}

void tst_ReportGenerator::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("rgen"));
}

void tst_ReportGenerator::cleanup()
{
    m_db.drop();
}

QByteArray tst_ReportGenerator::report(const QString &source)
{
    m_db.put("R", "report",
        { { QStringLiteral("name"), QStringLiteral("Sales") }, { QStringLiteral("source"), source } });
    return "R";
}

QStringList tst_ReportGenerator::temporaryEntries()
{
    return QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void tst_ReportGenerator::pdfShowsWhatThePageWrote()
{
    m_db.put("C7", "person", { { QStringLiteral("surname"), QStringLiteral("Contact") } });
    m_db.put("hidden", "person",
        { { QStringLiteral("surname"), QStringLiteral("Hidden") },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("zB") } } });
    const QByteArray id
        = report(QStringLiteral("<html><body><script>orvi.begin();"
                                "document.write('<p>Contact ' + orvi.contactId() + ' ' + "
                                "orvi.document(orvi.contactId()).surname + '</p>');"
                                "document.write('<p>Hidden ' + orvi.document('hidden').error + '</p>');"
                                "orvi.end();</script></body></html>"));
    const QStringList before = temporaryEntries();
    TestSupport::MessageLog messages;

    REPORT_generator generator;
    QCOMPARE(generator.name(), QString());
    generator.setReportId(id);
    generator.setContactId("C7");
    QCOMPARE(generator.name(), QStringLiteral("Sales"));
    const QByteArray pdf = generator.pdf();
    QVERIFY(pdf.startsWith("%PDF"));
    QCOMPARE(messages.count(), 0);
    QCOMPARE(temporaryEntries(), before);

    QTemporaryFile file(QDir::homePath() + QStringLiteral("/report-XXXXXX.pdf"));
    QVERIFY(file.open());
    file.write(pdf);
    file.close();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { file.fileName(), QStringLiteral("-") });
    QVERIFY(text.waitForFinished(30000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    QVERIFY2(shown.contains(QStringLiteral("Contact C7 Contact")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Hidden forbidden")), qPrintable(shown));
}

void tst_ReportGenerator::pageThatNeverBeginsGivesNothing()
{
    const QByteArray id = report(QStringLiteral("<html><body>No announcements</body></html>"));
    TestSupport::MessageLog messages;
    REPORT_generator generator;
    generator.setReportId(id);
    generator.setContactId("C7");
    QVERIFY(generator.pdf().isEmpty());
    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Problem creating report") });
    QVERIFY(messages.messages().first().text().endsWith(QStringLiteral("id: C7")));
}

void tst_ReportGenerator::endlessScriptIsEndedInTime()
{
    MSettings::instance()->setValue(QStringLiteral("general/report-timeout"), 3);
    const QByteArray id
        = report(QStringLiteral("<html><body><script>orvi.begin(); while (true) {}</script></body></html>"));
    TestSupport::MessageLog messages;
    int ticks = 0;
    QTimer timer;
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
    QCOMPARE(temporaryEntries(), before);
}

void tst_ReportGenerator::noTemporaryFolderGivesNothing()
{
    const QByteArray id
        = report(QStringLiteral("<html><body><script>orvi.begin(); orvi.end();</script></body></html>"));
    REPORT_generator generator;
    generator.setReportId(id);
    QFile notAFolder(m_temp.path() + QStringLiteral("/file"));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
    const QByteArray pdf = generator.pdf();
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    notAFolder.remove();
    QVERIFY(pdf.isEmpty());
}

// The renderer process refuses a page's WebSockets as the report window does.
void tst_ReportGenerator::webSocketOpensNoConnection()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, "{}"));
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
    QVERIFY(generator.pdf().startsWith("%PDF"));
    QCOMPARE(messages.count(), 0);

    int connections = -1;
    int requests = -1;
    reachedBeforeProbe(standIn, &connections, &requests);
    QCOMPARE(connections, 0);
    QCOMPARE(requests, 0);
}

QTEST_MAIN(tst_ReportGenerator)
#include "tst_report_generator.moc"
