#include "database/message.h"
#include "database/msettings.h"
#include "database/passwordasker.h"
#include "database/globals.h"
#include "database/request.h"

#include "standin.h"
#include "testsupport.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using TestSupport::MessageLog;

class tst_Request : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db = TestSupport::createWorkingDatabase(QStringLiteral("request"));
    }
    void cleanup() { TestSupport::dropDatabase(m_db); }

    void missingDocumentReportsBothErrors();
    void putReadsBackEveryField();
    void viewKeyTravelsPercentEncoded();

private:
    // A request object aimed at a stand-in instead of the real server.
    void pointAt(REQUEST &request, const StandIn &standIn)
    {
        request.hostname = QStringLiteral("127.0.0.1");
        request.port = standIn.port();
        request.silent = false;
        request.checkUnauthorized = true;
    }

    QString m_db;
};

void tst_Request::missingDocumentReportsBothErrors()
{
    MessageLog log;
    REQUEST request;
    const QVariantMap answer = request.get(QByteArrayLiteral("no-such-document"));
    QVERIFY(answer.contains(QStringLiteral("error")));
    QCOMPARE(log.count(), 2);
    const QList<MESSAGE> messages = log.messages();
    QCOMPARE(messages.at(0).title(), QStringLiteral("An error occured"));
    QVERIFY(messages.at(0).text().contains(QStringLiteral("Content Not Found Error")));
    QCOMPARE(messages.at(1).title(), QStringLiteral("An error occured requesting database"));
    QVERIFY(messages.at(1).text().contains(QStringLiteral("not_found")));
    QVERIFY(messages.at(1).text().contains(QStringLiteral("missing")));
}

void tst_Request::putReadsBackEveryField()
{
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("doc-1"));
    doc.insert(QStringLiteral("doctype"), QStringLiteral("person"));
    doc.insert(QStringLiteral("surname"), QStringLiteral("Smith \"Ž\" & <co>"));
    doc.insert(QStringLiteral("zone"), QVariantList() << QStringLiteral("a") << QStringLiteral("b"));
    doc.insert(QStringLiteral("count"), 3);
    doc.insert(QStringLiteral("flag"), true);
    QVariantMap custom;
    custom.insert(QStringLiteral("x"), 1.5);
    doc.insert(QStringLiteral("custom"), custom);

    REQUEST writer;
    const QVariantMap answer = writer.put(doc);
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(QString::fromUtf8(writer.body)));

    REQUEST reader;
    QVariantMap read = reader.get(QByteArrayLiteral("doc-1"));
    QVERIFY(read.contains(QStringLiteral("_rev")));
    read.remove(QStringLiteral("_rev"));
    QCOMPARE(read, doc);
}

void tst_Request::viewKeyTravelsPercentEncoded()
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn standIn;
    standIn.forwardTo(server.host, server.port);

    const QString key = QString::fromUtf8(REQUEST::json(QVariantList() << QStringLiteral("a b&c=d\"#")));
    REQUEST request;
    pointAt(request, standIn);
    QueryItems query;
    query.append(qMakePair(QStringLiteral("key"), key));
    request.get(QByteArrayLiteral("_all_docs"), query);

    QCOMPARE(standIn.count(), 1);
    const QByteArray raw = standIn.log().first().rawQuery;
    QVERIFY2(raw.contains("%20"), raw.constData());
    QVERIFY2(!raw.contains('+'), raw.constData());
    QVERIFY(raw.startsWith("key="));
    QCOMPARE(QUrl::fromPercentEncoding(raw.mid(4)), key);
}

QTEST_MAIN(tst_Request)
#include "tst_request.moc"
