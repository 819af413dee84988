/*
 * Checks which field of a document a search reports, on small documents written in the rows. doc()
 * turns the JSON text into a map and optionsWithout() makes the flags, and firstHit() of
 * SearchMatch gets both with a regular expression. The rows of firstHit_data() are the rules in
 * practice: the keys are walked in sorted order, each is tested by the rule of its name, and the
 * first match ends the walk. Further tests cover the name shown for a hit and the doctypes that
 * the type options let through.
 */
#include "database/json.h"
#include "lists/documentlist_search_match.h"

#include <QRegExp>
#include <QtTest>

// Which field of a document a search finds, by the rules of the search list.
class tst_SearchMatch : public QObject
{
    Q_OBJECT

    // Every option on but the named ones.
    static SEARCH_DIALOG::Values optionsWithout(const QStringList &off)
    {
        SEARCH_DIALOG::Values v;
        // names and flags are parallel: entry i of one belongs to entry i of the other, so a new
        // option needs the same place in both.
        const QStringList names { "projects", "persons", "tasks", "events", "notes", "companies",
            "timesheets", "files", "name", "address", "description", "email", "phone", "idnumber", "any" };
        bool *flags[] = { &v.projects, &v.persons, &v.tasks, &v.events, &v.notes, &v.companies, &v.timesheets,
            &v.files, &v.name, &v.address, &v.description, &v.email, &v.phone, &v.idnumber, &v.any };
        // Without this test a misspelt name would leave its option on, and the row would check
        // something else than it says.
        for (const QString &name : off) {
            if (!names.contains(name))
                qFatal("unknown option %s", qPrintable(name));
        }
        for (int i = 0; i < names.size(); ++i)
            *flags[i] = !off.contains(names.at(i));
        return v;
    }
    // The documents are written with single quotes for double ones.
    static QVariantMap doc(QByteArray json)
    {
        bool ok = false;
        // json is a copy, so replace() may change it, and the message below shows the converted
        // text. A document cannot hold an apostrophe, as it would become a double quote.
        const QVariantMap map = Json::parse(json.replace('\'', '"'), &ok).toMap();
        if (!ok)
            qFatal("bad test JSON %s", json.constData());
        return map;
    }

private slots:
    void firstHit_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QString>("field"); // empty: no hit
        QTest::addColumn<QString>("text");

        const QStringList none;
        // The map is sorted by key and an underscore comes before small letters, so _id is reached
        // before doctype, email and firstname. The empty expression matches its value at once.
        QTest::newRow("empty expression: the id first")
            << QByteArray("{'_id':'p1','doctype':'person','firstname':'Jana','email':[]}") << "" << none
            << "ID"
            << "p1";
        // With any off the id is passed over and doctype has no rule, so firstname is the first
        // key that can match.
        QTest::newRow("without any other, empty expression finds the name")
            << QByteArray("{'_id':'p1','doctype':'person','firstname':'Jana'}") << "" << QStringList { "any" }
            << "Name"
            << "Jana";
        // The empty expression would match any value, so no hit shows that these keys are skipped
        // and not merely unmatched.
        QTest::newRow("without any other, those keys are never matched")
            << QByteArray("{'_id':'x','doctype':'project','status':'started','note':[{'note':'n'}],"
                          "'www':'w','facebook':'f','custom':[{'description':'d','value':'v'}]}")
            << "" << QStringList { "any" } << ""
            << "";
        // The hit holds the whole value and not just the part that matched.
        QTest::newRow("name case-insensitive")
            << QByteArray("{'_id':'c1','doctype':'company','name':'Orvi Software'}") << "orvi SOFT" << none
            << "Name"
            << "Orvi Software";
        QTest::newRow("any key ending in name")
            << QByteArray("{'_id':'f1','doctype':'file','filename':'offer.odt'}") << "\\.odt$" << none
            << "Name"
            << "offer.odt";
        // city matches but its option is off, so the walk goes on to description, which comes next
        // in key order.
        QTest::newRow("option off: the walk goes on")
            << QByteArray("{'_id':'a1','city':'Brno','description':'Brno office'}") << "brno"
            << QStringList { "address" } << "Description"
            << "Brno office";
        // name is written first, but city sorts before it and so gives the hit.
        QTest::newRow("first key in key order wins")
            << QByteArray("{'_id':'a1','name':'Praha','city':'Praha'}") << "praha" << none << "Address"
            << "Praha";
        for (const char *key : { "address", "street", "city", "zip", "county", "state" }) {
            QTest::newRow(qPrintable(QStringLiteral("address key %1").arg(key)))
                << QByteArray("{'_id':'a1','") + key + "':'60200 Brno'}"
                << "602" << none << "Address"
                << "60200 Brno";
        }
        // The second entry's note, private, contains priv; the hit gives the address of that entry
        // and not the note.
        QTest::newRow("e-mail found by the note of its second entry") << QByteArray(
            "{'_id':'p1','email':[{'email':'a@x.cz','note':'work'},"
            "{'email':'b@y.cz','note':'private'}]}") << "priv" << none << "Email"
                                                                      << "b@y.cz";
        // any is still on here, so a switched-off e-mail does not come back under another label.
        QTest::newRow("e-mail option off")
            << QByteArray("{'_id':'p1','email':[{'email':'a@x.cz','note':'work'}]}") << "x\\.cz"
            << QStringList { "email" } << ""
            << "";
        QTest::newRow("phone") << QByteArray("{'_id':'p1','phone':[{'phone':'+420 111','note':'home'},"
                                             "{'phone':'+420 222','note':'mobile'}]}")
                               << "mob" << none << "Phone"
                               << "+420 222";
        // The number is turned into the text 12345678, which contains 4567.
        QTest::newRow("ID number as a number")
            << QByteArray("{'_id':'c1','idnumber':12345678}") << "4567" << none << "ID or VAT number"
            << "12345678";
        QTest::newRow("VAT number") << QByteArray("{'_id':'c1','vatnumber':'CZ12345678'}") << "^cz" << none
                                    << "ID or VAT number"
                                    << "CZ12345678";
        QTest::newRow("note entries")
            << QByteArray("{'_id':'p1','note':[{'note':'first'},{'note':'second call'}]}") << "call" << none
            << "Note"
            << "second call";
        QTest::newRow("www") << QByteArray("{'_id':'c1','www':'https://orvi.example'}") << "example" << none
                             << "WWW"
                             << "https://orvi.example";
        QTest::newRow("facebook") << QByteArray("{'_id':'c1','facebook':'orvi.page'}") << "page" << none
                                  << "WWW"
                                  << "orvi.page";
        // The stored key notstarted has no blank, so this expression can match only the display
        // text, which is then the text of the hit.
        QTest::newRow("status by its display text")
            << QByteArray("{'_id':'t1','doctype':'task','status':'notstarted'}") << "not started" << none
            << "Status"
            << "Not started";
        // The other way round: the display text has a blank after Not, so ^notst can match only
        // the stored key.
        QTest::newRow("status by its key")
            << QByteArray("{'_id':'t1','doctype':'task','status':'notstarted'}") << "^notst" << none
            << "Status"
            << "notstarted";
        QTest::newRow("custom field labelled by its description")
            << QByteArray("{'_id':'p1','custom':[{'description':'Colour','value':'red'},"
                          "{'description':'Size','value':'XL'}]}")
            << "xl" << none << "Size"
            << "XL";
        QTest::newRow("revision and doctype match no rule")
            << QByteArray("{'_id':'zz','_rev':'1-abc','doctype':'abc'}") << "abc" << none << ""
            << "";
        QTest::newRow("key tests are case-sensitive")
            << QByteArray("{'_id':'zz','Description':'abc','WWW':'abc'}") << "abc" << none << ""
            << "";
        // The opening bracket alone is not a valid expression, so even values equal to it are not
        // found.
        QTest::newRow("invalid expression matches nothing")
            << QByteArray("{'_id':'(','name':'('}") << "(" << none << ""
            << "";
    }
    void firstHit()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expression);
        QFETCH(QStringList, off);
        QFETCH(QString, field);
        QFETCH(QString, text);
        const QRegExp regexp(expression, Qt::CaseInsensitive, QRegExp::RegExp);
        const SearchMatch::Hit hit = SearchMatch::firstHit(doc(json), regexp, optionsWithout(off));
        QCOMPARE(hit.found, !field.isEmpty());
        QCOMPARE(hit.field, field);
        QCOMPARE(hit.text, text);
    }

    void hitName_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::newRow("company") << QByteArray("{'name':'Orvi s.r.o.'}") << "Orvi s.r.o.";
        QTest::newRow("person") << QByteArray("{'firstname':'Jana','surname':'Nováková','displayname':'JN'}")
                                << "Jana Nováková JN";
        // The three parts are joined by blanks, so the missing surname leaves two: Jana, blank,
        // nothing, blank, JN. Blanks at the ends are dropped, as the last row shows: no parts give
        // an empty text.
        QTest::newRow("inner blanks stay")
            << QByteArray("{'firstname':'Jana','displayname':'JN'}") << "Jana  JN";
        QTest::newRow("none") << QByteArray("{'_id':'x'}") << "";
    }
    void hitName()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QCOMPARE(SearchMatch::hitName(doc(json)), name);
        // The empty expression hits some key in each of these documents; for the person that is
        // displayname, yet hit.name is still the full joined name.
        const SearchMatch::Hit hit = SearchMatch::firstHit(doc(json), QRegExp(QString()), optionsWithout({}));
        QCOMPARE(hit.name, name);
    }

    void doctypeOptions_data()
    {
        QTest::addColumn<QByteArray>("doctype");
        QTest::addColumn<QString>("option");
        QTest::newRow("project") << QByteArray("project") << "projects";
        QTest::newRow("person") << QByteArray("person") << "persons";
        QTest::newRow("task") << QByteArray("task") << "tasks";
        QTest::newRow("event") << QByteArray("event") << "events";
        QTest::newRow("note") << QByteArray("note") << "notes";
        QTest::newRow("company") << QByteArray("company") << "companies";
        QTest::newRow("timesheet") << QByteArray("timesheet") << "timesheets";
        QTest::newRow("file") << QByteArray("file") << "files";
    }
    void doctypeOptions()
    {
        QFETCH(QByteArray, doctype);
        QFETCH(QString, option);
        QVERIFY(SearchMatch::searchesDoctype(doctype, optionsWithout({})));
        QVERIFY(!SearchMatch::searchesDoctype(doctype, optionsWithout({ option })));
        // Only its own option counts.
        QStringList others { "projects", "persons", "tasks", "events", "notes", "companies", "timesheets",
            "files" };
        // The other seven types are switched off, so a yes can come only from the flag of this
        // doctype.
        others.removeOne(option);
        QCOMPARE(others.size(), 7);
        QVERIFY(SearchMatch::searchesDoctype(doctype, optionsWithout(others)));
    }

    void reportsAreAlwaysSearched()
    {
        const QStringList allTypes { "projects", "persons", "tasks", "events", "notes", "companies",
            "timesheets", "files" };
        // No type option belongs to reports, so they are searched even with all eight off.
        QVERIFY(SearchMatch::searchesDoctype("report", optionsWithout(allTypes)));
    }
};

// Makes a QCoreApplication without a GUI, so a test added here must not create widgets.
QTEST_GUILESS_MAIN(tst_SearchMatch)
#include "tst_search_match.moc"
