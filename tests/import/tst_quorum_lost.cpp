#include "admin/dbimport.h"
#include "app/startup.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "importfixture.h"
#include "owncluster.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

// A real cluster of three nodes, which keeps three copies of each document
// and confirms a write (201) once two of them hold it. With one node
// stopped it still confirms every write, and nobody is told anything; with
// two stopped it only accepts them (202), and a save, a new document, a
// dump import and a CSV import each tell so, once, naming what they wrote.
class tst_QuorumLost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_cluster.reset(new TestSupport::OwnCluster);
        if (m_cluster->startFailed())
            QFAIL(qPrintable(m_cluster->missing()));
        if (!m_cluster->isRunning())
            QSKIP(qPrintable(m_cluster->missing()));
        // Everything of this program goes to its own cluster.
        qputenv("ORVI_TEST_SERVER", m_cluster->url().toUtf8());
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        STARTUP::setServices();
    }
    void init()
    {
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
    }
    void cleanup() { DialogAnswerer::stopAnswering(); }
    void cleanupTestCase() { m_cluster.reset(); }

    void writesAreToldAsOnlyAcceptedOnceTheQuorumIsLost();

private:
    // Each operation of the user, in turn, with the messages it brought:
    // the stored task "t1" saved as name, a new task name under "P", a dump
    // of a project and a note (ids ending in suffix) and a CSV file of two
    // persons.
    struct Told
    {
        QStringList save;
        QStringList newDocument;
        QStringList dump;
        QStringList csv;
    };
    Told runEach(const QString &name, const QString &suffix);
    QStringList saveInEditor(const QByteArray &id, const QString &name);

    QScopedPointer<TestSupport::OwnCluster> m_cluster;
    ImportDb m_db;
};

QStringList tst_QuorumLost::saveInEditor(const QByteArray &id, const QString &name)
{
    QPointer<DOCUMENT> window = DOCUMENT::create(nullptr, "task");
    if (id.isEmpty())
        window->setParentId("P", "project");
    window->show();
    window->slotLoad(id);
    window->findChild<QLineEdit *>(QStringLiteral("f_name"))->setText(name);
    MessageLog messages;
    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    // Saved, whatever the server's answer: the window goes.
    const bool closed = saved.size() == 1 && !window->isVisible();
    delete window.data();
    if (!closed)
        return { QStringLiteral("not saved") };
    QStringList texts;
    for (const MESSAGE &message : messages.messages())
        texts.append(message.title() + QStringLiteral(": ") + message.text());
    return texts;
}

tst_QuorumLost::Told tst_QuorumLost::runEach(const QString &name, const QString &suffix)
{
    Told told;
    told.save = saveInEditor("t1", name);
    told.newDocument = saveInEditor(QByteArray(), name + QStringLiteral(" II"));
    const QString dump = QStringLiteral(
        "{ \"_id\" : \"a%1\", \"doctype\" : \"project\", \"name\" : \"Plan %1\" }\n"
        "{ \"_id\" : \"b%1\", \"doctype\" : \"note\", \"name\" : \"Call %1\" }\n"
        "{ \"_id\" : \"la%1\", \"doctype\" : \"link\", \"id1\" : \"root\", \"doctype1\" : \"project\", "
        "\"id2\" : \"a%1\", \"doctype2\" : \"project\" }\n"
        "{ \"_id\" : \"lb%1\", \"doctype\" : \"link\", \"id1\" : \"a%1\", \"doctype1\" : \"project\", "
        "\"id2\" : \"b%1\", \"doctype2\" : \"note\" }\n")
                             .arg(suffix);
    {
        MessageLog messages;
        QPointer<DBIMPORT> dialog
            = importDump(m_db.writeFile(QStringLiteral("dump%1.json").arg(suffix), dump.toUtf8()), "P");
        if (!QTest::qWaitFor([&dialog] { return dialog.isNull(); }, 120000))
            told.dump.append(QStringLiteral("the dialog stayed"));
        for (const MESSAGE &message : messages.messages())
            told.dump.append(message.text());
    }
    {
        MessageLog messages;
        importPersonsCsv(m_db.writeFile(QStringLiteral("persons%1.csv").arg(suffix),
                             QStringLiteral("first,last\nAnn%1,Lee\nBo%1,Ford\n").arg(suffix).toUtf8()),
            "P");
        for (const MESSAGE &message : messages.messages())
            told.csv.append(message.text());
    }
    return told;
}

void tst_QuorumLost::writesAreToldAsOnlyAcceptedOnceTheQuorumIsLost()
{
    m_db.create(QStringLiteral("quorum"));
    m_db.link("lp", "root", "project", "P", "project");
    m_db.put("t1", "task", { { QStringLiteral("name"), QStringLiteral("Before") } });
    m_db.link("lt", "P", "project", "t1", "task");

    QVERIFY(m_cluster->stopNode(3));
    const Told one = runEach(QStringLiteral("Gearbox"), QStringLiteral("1"));
    QCOMPARE(one.save, QStringList());
    QCOMPARE(one.newDocument, QStringList());
    QCOMPARE(one.dump,
        QStringList { QStringLiteral("Database import complete\n\n2 documents written, with 2 links.") });
    QCOMPARE(one.csv, QStringList { QStringLiteral("2 person(s) imported.") });

    QVERIFY(m_cluster->stopNode(2));
    const Told two = runEach(QStringLiteral("Clutch"), QStringLiteral("2"));
    for (const QPair<QStringList, QString> &save : { qMakePair(two.save, QStringLiteral("Clutch")),
             qMakePair(two.newDocument, QStringLiteral("Clutch II")) }) {
        QCOMPARE(save.first.size(), 1);
        QVERIFY2(save.first.first().startsWith(
                     QStringLiteral("Saved, not confirmed by the server: The document \"%1\" was saved.")
                         .arg(save.second)),
            qPrintable(save.first.first()));
        QVERIFY2(save.first.first().contains(QStringLiteral("202 Accepted")), qPrintable(save.first.first()));
    }
    QCOMPARE(two.dump.size(), 1);
    QVERIFY2(two.dump.first().startsWith(QStringLiteral("The database dump was imported, but the database "
                                                        "server has not confirmed all of it.")),
        qPrintable(two.dump.first()));
    QVERIFY2(two.dump.first().contains(QStringLiteral("has only accepted 4 of these writes")),
        qPrintable(two.dump.first()));
    QCOMPARE(two.csv.size(), 1);
    QVERIFY2(
        two.csv.first().startsWith(QStringLiteral("2 person(s) imported.\n\nThe database server has only "
                                                  "accepted")),
        qPrintable(two.csv.first()));

    // What they wrote is there all the same, for a new start to read (the
    // copies of the stopped nodes never agree again: the fixture's reads,
    // which wait for that, would not do).
    QScopedPointer<REQUEST> reader(TestSupport::adminRequest(m_db.name));
    reader->caching = false;
    const QVariantList rows
        = reader->get("_all_docs", { { QStringLiteral("include_docs"), QStringLiteral("true") } })
              .value(QStringLiteral("rows"))
              .toList();
    QStringList names;
    for (const QVariant &row : rows) {
        const QVariantMap doc = row.toMap().value(QStringLiteral("doc")).toMap();
        names.append(doc.value(QStringLiteral("name"), doc.value(QStringLiteral("firstname"))).toString());
    }
    for (const QString &written : { QStringLiteral("Clutch"), QStringLiteral("Clutch II"),
             QStringLiteral("Call 2"), QStringLiteral("Bo2") })
        QVERIFY2(names.contains(written), qPrintable(names.join(QLatin1Char(','))));
    QVERIFY(!names.contains(QStringLiteral("Before")));
}

QTEST_MAIN(tst_QuorumLost)
#include "tst_quorum_lost.moc"
