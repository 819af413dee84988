/*
 * Checks the registry that answers questions about a doctype by its key: display values, titles,
 * icons, editor and list factories, and the type's place in the project tree. The registry is
 * static and filled once before the tests, so they all share it, and the test that removes a
 * plugin registers them all again at its end. Two kinds of "nothing" are kept apart throughout: an
 * unknown key gives a null string, while a known type that lacks a value gives an invalid
 * QVariant. Most tests run over tables of keys, so a new doctype has to be entered in several of
 * them.
 */
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "lists/documentlist.h"
#include "store/document_plugin_abstract.h"
#include "store/document_plugins.h"
#include "testsupport.h"

#include <QFile>
#include <QScopedPointer>
#include <QTest>

class tst_DocPlugins : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // Every test below asks the registry, so it has to be filled before the first one runs.
        DOCTYPES::registerAll();
    }

    void registryKnowsSeventeenKeysInByteOrder();
    void unknownKeyGivesNeutralValues_data();
    void unknownKeyGivesNeutralValues();
    void defaultsStayInvalid();
    void displayValues_data();
    void displayValues();
    void titlesAndFactories();
    void typesSayWhatTheyOffer_data();
    void typesSayWhatTheyOffer();
    void iconResourcesExist();
    void treeTypesStandInOneOrder();
    void typesSayWhereTheyStand_data();
    void typesSayWhereTheyStand();
    void savedDocumentStaysUnderItsParent_data();
    void savedDocumentStaysUnderItsParent();
    void answersOutliveAnExchangedPlugin();
};

void tst_DocPlugins::registryKnowsSeventeenKeysInByteOrder()
{
    // The exact list in byte order: "timesheet" stands before "timetracker" because s is smaller
    // than t at the fifth byte. A type added to or dropped from the registration must be changed
    // here as well.
    const QList<QByteArray> expected { "column", "company", "conflict", "event", "file", "note", "person",
        "project", "report", "search", "spam", "task", "timesheet", "timetracker", "tree", "user", "zone" };
    QCOMPARE(DOCUMENT_PLUGINS::doctypes(), expected);
    // A second registration replaces the plugins, it does not add to them.
    DOCTYPES::registerAll();
    QCOMPARE(DOCUMENT_PLUGINS::doctypes(), expected);
    QVERIFY(DOCUMENT_PLUGINS::contains("spam"));
}

// Keys are compared byte by byte, so "Person" is as unknown as a word that no plugin uses, and so
// is the empty key.
void tst_DocPlugins::unknownKeyGivesNeutralValues_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("link") << QByteArray("link");
    QTest::newRow("project-status") << QByteArray("project-status");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("case differs") << QByteArray("Person");
}

void tst_DocPlugins::unknownKeyGivesNeutralValues()
{
    QFETCH(QByteArray, key);
    // The document does have a name and a status: null answers thus show that nothing is read from
    // it when the key is unknown.
    const QVariantMap doc { { QStringLiteral("name"), QStringLiteral("x") },
        { QStringLiteral("status"), QStringLiteral("started") } };
    QVERIFY(!DOCUMENT_PLUGINS::contains(key));
    // Factories give a null pointer for an unknown key, so callers have to check before they use
    // the result.
    QVERIFY(!DOCUMENT_PLUGINS::createDocument(key, nullptr));
    QVERIFY(!DOCUMENT_PLUGINS::createList(key, nullptr, false));
    QVERIFY(!DOCUMENT_PLUGINS::hasEditor(key));
    QVERIFY(!DOCUMENT_PLUGINS::hasList(key));
    QVERIFY(DOCUMENT_PLUGINS::icon(key, doc).isNull());
    QVERIFY(DOCUMENT_PLUGINS::typeIcon(key).isNull());
    QVERIFY(DOCUMENT_PLUGINS::addIcon(key).isNull());
    QVERIFY(DOCUMENT_PLUGINS::listIcon(key).isNull());
    QVERIFY(DOCUMENT_PLUGINS::title(key).isNull());
    QVERIFY(!DOCUMENT_PLUGINS::holdsChildren(key));
    QVERIFY(!DOCUMENT_PLUGINS::keepsOnSave(key, "note"));
    QVERIFY(!DOCUMENT_PLUGINS::projectTreeDoctypes().contains(key));
    QVERIFY(DOCUMENT_PLUGINS::newAction(key).text.isNull());
    // All six value functions must give a valid QVariant holding a null string. The type is
    // checked as well, since an invalid QVariant would also turn into a null string.
    for (const QVariant &value : { DOCUMENT_PLUGINS::name(key, doc), DOCUMENT_PLUGINS::status(key, doc),
             DOCUMENT_PLUGINS::date(key, doc), DOCUMENT_PLUGINS::emails(key, doc),
             DOCUMENT_PLUGINS::phones(key, doc), DOCUMENT_PLUGINS::price(key, doc) }) {
        QCOMPARE(value.type(), QVariant::String);
        QVERIFY(value.toString().isNull());
    }
}

// The counterpart for known types: a file has a name but no status, date, mails or price, and says
// so with an invalid QVariant even though this document carries status and price fields.
void tst_DocPlugins::defaultsStayInvalid()
{
    const QVariantMap doc { { QStringLiteral("name"), QStringLiteral("Plan") },
        { QStringLiteral("status"), QStringLiteral("x") }, { QStringLiteral("price"), 3 } };
    QCOMPARE(DOCUMENT_PLUGINS::name("file", doc), QVariant(QStringLiteral("Plan")));
    QVERIFY(!DOCUMENT_PLUGINS::status("file", doc).isValid());
    QVERIFY(!DOCUMENT_PLUGINS::date("file", doc).isValid());
    QVERIFY(!DOCUMENT_PLUGINS::emails("file", doc).isValid());
    QVERIFY(!DOCUMENT_PLUGINS::price("file", doc).isValid());
    // A project does offer a price, but with the field missing the answer is invalid and not 0, so
    // "no price" and "free of charge" stay different.
    QVERIFY(!DOCUMENT_PLUGINS::date("project", QVariantMap()).isValid());
    QVERIFY(!DOCUMENT_PLUGINS::price("project", QVariantMap()).isValid());
}

void tst_DocPlugins::displayValues_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVariantMap>("doc");
    QTest::addColumn<QVariant>("expected");

    // Builds the list of entries as a person or company stores mails and phones. A null value
    // makes an entry without that key but with its note, which is how the case of a missing mail
    // between two others is formed.
    auto entries = [](const QString &key, const QStringList &values) {
        QVariantList list;
        for (const QString &value : values) {
            QVariantMap entry { { QStringLiteral("note"), QStringLiteral("n") } };
            if (!value.isNull())
                entry.insert(key, value);
            list.append(entry);
        }
        return list;
    };
    // The name is first name, space, surname, and the space is put in even when a part is missing:
    // a surname alone gives " Smith", and no names at all give a single space.
    QTest::newRow("person surname only")
        << QByteArray("person") << "name"
        << QVariantMap { { QStringLiteral("surname"), QStringLiteral("Smith") } }
        << QVariant(QStringLiteral(" Smith"));
    QTest::newRow("person without names")
        << QByteArray("person") << "name" << QVariantMap() << QVariant(QStringLiteral(" "));
    // Each entry takes one line, also the one without a mail: a@x, nothing, b@x gives "a@x", an
    // empty line and "b@x".
    QTest::newRow("two mails, one missing between")
        << QByteArray("person") << "emails"
        << QVariantMap { { QStringLiteral("email"),
               entries(
                   QStringLiteral("email"), { QStringLiteral("a@x"), QString(), QStringLiteral("b@x") }) } }
        << QVariant(QStringLiteral("a@x\n\nb@x"));
    // No phones at all give an empty string, not an invalid value, because a company does offer
    // phones.
    QTest::newRow("company without phone")
        << QByteArray("company") << "phones" << QVariantMap() << QVariant(QString());
    QTest::newRow("company phones") << QByteArray("company") << "phones"
                                    << QVariantMap { { QStringLiteral("phone"),
                                           entries(QStringLiteral("phone"),
                                               { QStringLiteral("1"), QStringLiteral("2") }) } }
                                    << QVariant(QStringLiteral("1\n2"));
    // A task's status is turned into a text for display, so "canceled" becomes "Canceled" and a
    // missing one becomes "Unknown". A project's status, two rows further down, comes out exactly
    // as stored.
    QTest::newRow("task status translated")
        << QByteArray("task") << "status"
        << QVariantMap { { QStringLiteral("status"), QStringLiteral("canceled") } }
        << QVariant(QStringLiteral("Canceled"));
    QTest::newRow("task status unknown")
        << QByteArray("task") << "status" << QVariantMap() << QVariant(QStringLiteral("Unknown"));
    QTest::newRow("project status as stored")
        << QByteArray("project") << "status"
        << QVariantMap { { QStringLiteral("status"), QStringLiteral("canceled") } }
        << QVariant(QStringLiteral("canceled"));
    // The number stays a double; the type check in the test would catch a price turned into text.
    QTest::newRow("project price unconverted")
        << QByteArray("project") << "price" << QVariantMap { { QStringLiteral("price"), 12.5 } }
        << QVariant(12.5);
    QTest::newRow("event date") << QByteArray("event") << "date"
                                << QVariantMap { { QStringLiteral("datetime"),
                                       QStringLiteral("2014-05-29T10:00:00") } }
                                << QVariant(QStringLiteral("2014-05-29T10:00:00"));
    // A spam document takes its date from the same field as an event. The value "d" is no date at
    // all and still comes back, so the text is passed on without being parsed.
    QTest::newRow("spam answers as note")
        << QByteArray("spam") << "date" << QVariantMap { { QStringLiteral("datetime"), QStringLiteral("d") } }
        << QVariant(QStringLiteral("d"));
    QTest::newRow("timesheet end date") << QByteArray("timesheet") << "date"
                                        << QVariantMap { { QStringLiteral("enddate"), QStringLiteral("e") } }
                                        << QVariant(QStringLiteral("e"));
}

void tst_DocPlugins::displayValues()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, operation);
    QFETCH(QVariantMap, doc);
    QFETCH(QVariant, expected);
    // A misspelt operation in the table matches no branch and leaves this invalid, which then
    // fails the type check.
    QVariant value;
    if (operation == QLatin1String("name"))
        value = DOCUMENT_PLUGINS::name(key, doc);
    else if (operation == QLatin1String("emails"))
        value = DOCUMENT_PLUGINS::emails(key, doc);
    else if (operation == QLatin1String("phones"))
        value = DOCUMENT_PLUGINS::phones(key, doc);
    else if (operation == QLatin1String("status"))
        value = DOCUMENT_PLUGINS::status(key, doc);
    else if (operation == QLatin1String("date"))
        value = DOCUMENT_PLUGINS::date(key, doc);
    else if (operation == QLatin1String("price"))
        value = DOCUMENT_PLUGINS::price(key, doc);
    // Comparing two QVariants may convert one into the type of the other, so equal values do not
    // prove equal types. The type is therefore compared on its own, and first.
    QCOMPARE(value.type(), expected.type());
    QCOMPARE(value, expected);
}

void tst_DocPlugins::titlesAndFactories()
{
    // Titles need not follow the key: the tree is headed "Projects", and spam shares the title of
    // the notes.
    QCOMPARE(DOCUMENT_PLUGINS::title("tree"), QStringLiteral("Projects"));
    QCOMPARE(DOCUMENT_PLUGINS::title("spam"), QStringLiteral("Notes"));
    QCOMPARE(DOCUMENT_PLUGINS::title("column"), QStringLiteral("Custom columns"));
    // These four keys are registered, yet have no document window of their own: the factory gives
    // null for them just as for an unknown key.
    for (const QByteArray &key :
        { QByteArray("timetracker"), QByteArray("conflict"), QByteArray("search"), QByteArray("tree") })
        QVERIFY(!DOCUMENT_PLUGINS::createDocument(key, nullptr));
}

// The two loops together cover all seventeen keys: thirteen types have both an editor and a list,
// the last four have a list only.
void tst_DocPlugins::typesSayWhatTheyOffer_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("list");
    for (const char *key : { "column", "company", "event", "file", "note", "person", "project", "report",
             "spam", "task", "timesheet", "user", "zone" })
        QTest::newRow(key) << QByteArray(key) << true << true;
    for (const char *key : { "conflict", "search", "timetracker", "tree" })
        QTest::newRow(key) << QByteArray(key) << false << true;
}

// What a plugin says it offers is what its factories make: the main
// window's and the lists' actions go by the answer alone.
void tst_DocPlugins::typesSayWhatTheyOffer()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, editor);
    QFETCH(bool, list);
    QCOMPARE(DOCUMENT_PLUGINS::hasEditor(key), editor);
    QCOMPARE(DOCUMENT_PLUGINS::hasList(key), list);
    // Without a parent widget nothing else owns the window, so the scoped pointer deletes it; the
    // same goes for the two lists below.
    QScopedPointer<DOCUMENT> window(DOCUMENT_PLUGINS::createDocument(key, nullptr));
    QCOMPARE(!window.isNull(), editor);
    QScopedPointer<DOCUMENTLIST> made(DOCUMENT_PLUGINS::createList(key, nullptr, false));
    QCOMPARE(!made.isNull(), list);
    // The list factory is asked with its last argument both false and true, since hasList() gives
    // one answer for both.
    QScopedPointer<DOCUMENTLIST> chooser(DOCUMENT_PLUGINS::createList(key, nullptr, true));
    QCOMPARE(!chooser.isNull(), list);
}

// Every icon name the plugins form has a picture, except those the program
// deliberately leaves blank.
void tst_DocPlugins::iconResourcesExist()
{
    // The names are formed by rule, so odd ones such as "searchs" belong here. Each entry excuses
    // exactly one name: user.svg may be missing, but users.svg is not listed and must exist.
    const QStringList blank { QStringLiteral(":/user.svg"), QStringLiteral(":/user-add.svg"),
        QStringLiteral(":/zone-add.svg"), QStringLiteral(":/column-add.svg"),
        QStringLiteral(":/conflict-add.svg"), QStringLiteral(":/search-add.svg"),
        QStringLiteral(":/timetracker-add.svg"), QStringLiteral(":/searchs.svg"),
        QStringLiteral(":/timetrackers.svg"), QStringLiteral(":/tree.svg"), QStringLiteral(":/tree-add.svg"),
        QStringLiteral(":/trees.svg") };
    QStringList missing;
    for (const QByteArray &key : DOCUMENT_PLUGINS::doctypes()) {
        // Spam has no pictures of its own and goes by those of the note.
        const QString doctype = QString::fromUtf8(key == "spam" ? QByteArray("note") : key);
        QStringList names { QStringLiteral(":/%1.svg").arg(doctype),
            QStringLiteral(":/%1-add.svg").arg(doctype) };
        // The plural is the key with an s, for example ":/tasks.svg"; company is the one
        // exception, as "companys" would be wrong.
        names.append(
            key == "company" ? QStringLiteral(":/companies.svg") : QStringLiteral(":/%1s.svg").arg(doctype));
        // Missing names are collected and compared at the end, so one run goes through all of them
        // instead of stopping at the first.
        for (const QString &name : names) {
            if (!blank.contains(name) && !QFile::exists(name))
                missing.append(name);
        }
    }
    // These names do not all follow from a doctype key, so the loop above cannot cover them, and
    // they have no exceptions.
    for (const QString &icon : { QStringLiteral("note"), QStringLiteral("phone"), QStringLiteral("meeting"),
             QStringLiteral("email"), QStringLiteral("message"), QStringLiteral("projecttree") }) {
        if (!QFile::exists(QStringLiteral(":/%1.svg").arg(icon)))
            missing.append(icon);
    }
    QCOMPARE(missing, QStringList());
}

// The order of the tree's tool bars and menus; the newsletter, whose
// documents are notes, stands in it only as the note.
void tst_DocPlugins::treeTypesStandInOneOrder()
{
    // Nine of the seventeen types stand in the tree, in an order of their own: project comes first
    // here, while byte order would put company before it.
    const QList<QByteArray> expected { "project", "company", "person", "event", "task", "file", "note",
        "timesheet", "report" };
    QCOMPARE(DOCUMENT_PLUGINS::projectTreeDoctypes(), expected);
}

void tst_DocPlugins::typesSayWhereTheyStand_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("icon");
    // The flag tells whether the type can hold children in the tree; project, company, person and
    // task can.
    const QList<QPair<const char *, bool>> tree { { "project", true }, { "company", true },
        { "person", true }, { "event", false }, { "task", true }, { "file", false }, { "note", false },
        { "timesheet", false }, { "report", false } };
    // The expected texts and the icon path are built from the key: task gives "New task", "Add new
    // task to database" and ":/task-add.svg".
    for (const QPair<const char *, bool> &type : tree) {
        const QString name = QString::fromLatin1(type.first);
        QTest::newRow(type.first) << QByteArray(type.first) << type.second << "New " + name
                                  << "Add new " + name + " to database"
                                  << ":/" + name + "-add.svg";
    }
    // Types outside the tree have an empty action, also those that do have an editor, such as
    // user, zone and column: having an editor does not put a type into the tree's menus.
    for (const char *key : { "spam", "tree", "user", "zone", "column", "search", "timetracker", "conflict" })
        QTest::newRow(key) << QByteArray(key) << false << QString() << QString() << QString();
}

void tst_DocPlugins::typesSayWhereTheyStand()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, holds);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QString, icon);
    QCOMPARE(DOCUMENT_PLUGINS::holdsChildren(key), holds);
    const DOCUMENT_PLUGIN_ABSTRACT::NewAction action = DOCUMENT_PLUGINS::newAction(key);
    QCOMPARE(action.text, text);
    QCOMPARE(action.toolTip, toolTip);
    // An icon made from a file name can be non-null even when the file does not exist, so the icon
    // is compared only for being set and the picture is looked up separately by its path.
    QCOMPARE(action.icon.isNull(), icon.isEmpty());
    if (!icon.isEmpty())
        QVERIFY(QFile::exists(icon));
}

// The parent comes first, then the type of the saved document. Holding children is not enough to
// keep a document: a task can hold children, yet a note saved under it does not stay. The answer
// depends on the pair: a company keeps a person but not a task, and a person keeps a task but not
// a note.
void tst_DocPlugins::savedDocumentStaysUnderItsParent_data()
{
    QTest::addColumn<QByteArray>("parent");
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<bool>("kept");
    QTest::newRow("note under a project") << QByteArray("project") << QByteArray("note") << true;
    QTest::newRow("project under a project") << QByteArray("project") << QByteArray("project") << true;
    QTest::newRow("person under a company") << QByteArray("company") << QByteArray("person") << true;
    QTest::newRow("task under a company") << QByteArray("company") << QByteArray("task") << false;
    QTest::newRow("task under a person") << QByteArray("person") << QByteArray("task") << true;
    QTest::newRow("note under a person") << QByteArray("person") << QByteArray("note") << false;
    QTest::newRow("note under a task") << QByteArray("task") << QByteArray("note") << false;
    QTest::newRow("note under a note") << QByteArray("note") << QByteArray("note") << false;
    // A document without a parent type is not kept, and the empty key must be accepted as a
    // question.
    QTest::newRow("under no type") << QByteArray() << QByteArray("note") << false;
}

void tst_DocPlugins::savedDocumentStaysUnderItsParent()
{
    QFETCH(QByteArray, parent);
    QFETCH(QByteArray, doctype);
    QFETCH(bool, kept);
    QCOMPARE(DOCUMENT_PLUGINS::keepsOnSave(parent, doctype), kept);
}

// The answers are read at the registration: the tree and the actions keep
// a type whose plugin a test takes out or wraps.
void tst_DocPlugins::answersOutliveAnExchangedPlugin()
{
    // take() only removes the entry from the map and hands over the pointer, so the plugin has to
    // be deleted here.
    delete DOCUMENT_PLUGINS::plugins.take("person");
    QVERIFY(!DOCUMENT_PLUGINS::contains("person"));
    // Asked of the plugin itself, these would now give the neutral answers of an unknown key:
    // false, and an action without text.
    QVERIFY(DOCUMENT_PLUGINS::projectTreeDoctypes().contains("person"));
    QVERIFY(DOCUMENT_PLUGINS::holdsChildren("person"));
    QVERIFY(DOCUMENT_PLUGINS::keepsOnSave("person", "task"));
    QCOMPARE(DOCUMENT_PLUGINS::newAction("person").text, QStringLiteral("New person"));
    // The registry outlives this test, so the removed plugin is put back by registering all types
    // again.
    DOCTYPES::registerAll();
    QVERIFY(DOCUMENT_PLUGINS::contains("person"));
}

QTEST_MAIN(tst_DocPlugins)
#include "tst_docplugins.moc"
