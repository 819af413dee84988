/*
 * Runs SearchMatch::searchId() on one document at a time, given by its id, against a database that
 * the fixture sets up. The fixture is created before and dropped after each row, so rows do not
 * depend on each other. A row names the document, its doctype and the expression, and an empty
 * field means that the document must not be listed.
 */
#include "lists/documentlist_search_match.h"
#include "searchfixture.h"

#include <QRegExp>
#include <QtTest>

// One document read from the server and searched: which documents are never
// listed, and what the status of a task is found by.
class tst_SearchReading : public QObject
{
    Q_OBJECT

    SearchFixture fixture;

    static SEARCH_DIALOG::Values allOptions()
    {
        // All 15 flags are set here, so a row does not depend on what Values starts with.
        SEARCH_DIALOG::Values v;
        for (bool *flag :
            { &v.projects, &v.persons, &v.tasks, &v.events, &v.notes, &v.companies, &v.timesheets, &v.files,
                &v.name, &v.address, &v.description, &v.email, &v.phone, &v.idnumber, &v.any })
            *flag = true;
        return v;
    }

private slots:
    void initTestCase() { fixture.initTestCase(this); }
    void init() { fixture.create(); }
    void cleanup() { fixture.drop(); }

    void searchId_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("doctype");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("personsOff");
        QTest::addColumn<QString>("field"); // empty: no hit
        QTest::addColumn<QString>("text");

        QTest::newRow("status by its display text")
            << QByteArray("t-offer") << QByteArray("task") << "not started" << false << "Status"
            << "Not started";
        QTest::newRow("display text of another status")
            << QByteArray("t-done") << QByteArray("task") << "not started" << false << ""
            << "";
        QTest::newRow("never the root")
            << QByteArray("root") << QByteArray("project") << "Novák" << false << ""
            << "";
        QTest::newRow("zone of the user")
            << QByteArray("n-mine") << QByteArray("note") << "Novák" << false << "Name"
            << "Shared Novák";
        // Doctype, expression and options are those of the row above, so the different result
        // comes from the document alone.
        QTest::newRow("zone the user is not granted")
            << QByteArray("n-hidden") << QByteArray("note") << "Novák" << false << ""
            << "";
        QTest::newRow("e-mail by the note of its second entry")
            << QByteArray("p-jana") << QByteArray("person") << "priv" << false << "Email"
            << "jn@home.cz";
        // The one row with the persons option off; its doctype is what refuses it.
        QTest::newRow("doctype switched off")
            << QByteArray("p-jana") << QByteArray("person") << "Jana" << true << ""
            << "";
        // The empty expression matches any text, so no hit here means that there was no document
        // to search.
        QTest::newRow("a document that is gone")
            << QByteArray("gone") << QByteArray("person") << "" << false << ""
            << "";
    }
    void searchId()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, doctype);
        QFETCH(QString, expression);
        QFETCH(bool, personsOff);
        QFETCH(QString, field);
        QFETCH(QString, text);
        SEARCH_DIALOG::Values options = allOptions();
        options.persons = !personsOff;
        const SearchMatch::Hit hit = SearchMatch::searchId(
            id, doctype, QRegExp(expression, Qt::CaseInsensitive, QRegExp::RegExp), options);
        QCOMPARE(hit.field, field);
        QCOMPARE(hit.text, text);
        QCOMPARE(hit.found, !field.isEmpty());
        // Id and doctype are compared after a hit only; what a miss holds there is left open.
        if (hit.found) {
            QCOMPARE(hit.id, id);
            QCOMPARE(hit.doctype, doctype);
        }
    }
};

QTEST_MAIN(tst_SearchReading)
#include "tst_search_reading.moc"
