/*
 * Drives an editable list of custom fields from loading to storing: a document's "custom" entries
 * go in through setValue(), lazyLoad() adds rows read from a database view, the delegate edits or
 * paints cells, and value() returns what would be saved. The tests compare cell texts, editor
 * widgets and serialized JSON, so a value's type counts as much as its text. A database is created
 * before each test and dropped after it. Where requests are counted or answers faked, a StandIn
 * server takes the database's place in the connection. The default locale and the busy handler are
 * process-wide, so they are put back after each test.
 */
#include "database/busy.h"
#include "database/json.h"
#include "database/msettings.h"
#include "document/formlist_custom.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/mtreeview.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScopedPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QUrl>

using TestSupport::MessageLog;

namespace {

// Compared with the end of the decoded request path only, so the part naming the database does not
// matter.
const QByteArray kViewPath = "/_design/lists/_view/custom-fields";

// One element of a "custom" list; an invalid type, value or scope leaves
// that key out, as a document written by hand may.
QVariantMap field(
    const QString &description, const QVariant &type, const QVariant &value, const QVariant &global = false)
{
    // The description is inserted whatever it holds, unlike the other three keys. field("D",
    // "Number", QVariant()) gives description, type and "global": false, but no "value".
    QVariantMap map;
    map.insert(QStringLiteral("description"), description);
    if (type.isValid())
        map.insert(QStringLiteral("type"), type);
    if (value.isValid())
        map.insert(QStringLiteral("value"), value);
    // The default argument is a valid variant holding false, so leaving it off still writes
    // "global": false. Only an explicit QVariant() drops the key.
    if (global.isValid())
        map.insert(QStringLiteral("global"), global);
    return map;
}

QVariantMap customDocument(const QVariantList &fields)
{
    QVariantMap map;
    map.insert(QStringLiteral("custom"), fields);
    return map;
}

// The custom tab of an editor form: a named page that holds the list.
struct CustomTab
{
    // The page gets its name before the list is built on it; showsTheStoredFieldsInOrder() expects
    // that name as the prefix of the view's object name.
    CustomTab()
    {
        page.setObjectName(QStringLiteral("f_tab_custom"));
        list = new FORMLIST_CUSTOM(&page);
        // Starts from an empty document, so a test can call lazyLoad() without loading anything
        // itself, as filledGlobalFieldIsStoredAsGlobal() does.
        list->setValue(QVariantList());
        // Checks the model's consistency whenever it signals a change and turns a violation into a
        // failure of the running test. The model is also its parent, so the tester is deleted with
        // it.
        new QAbstractItemModelTester(
            list->model, QAbstractItemModelTester::FailureReportingMode::QtTest, list->model);
    }

    // Every row from the top as "description|scope|type|value".
    QStringList rows() const
    {
        // Reads the display role, so scope and type appear as names, not as the codes kept under
        // Qt::UserRole. A cell without data gives an empty string: a Number field with no value
        // reads "D|Local|Number|".
        QStringList result;
        for (int row = 0; row < list->model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column)
                cells.append(list->model->index(row, column).data().toString());
            result.append(cells.join(QLatin1Char('|')));
        }
        return result;
    }

    QAbstractItemDelegate *delegate() const { return list->view()->itemDelegate(); }

    // Does by hand what a view does when editing begins: create the editor, then fill it from the
    // cell. Nothing is written back until the test calls setModelData(). The caller must delete
    // the editor before the tab goes, because the viewport is its parent and would delete it too;
    // a QScopedPointer declared after the tab gives that order.
    QWidget *openEditor(const QModelIndex &index) const
    {
        QWidget *editor = delegate()->createEditor(list->view()->viewport(), QStyleOptionViewItem(), index);
        delegate()->setEditorData(editor, index);
        return editor;
    }

    QWidget page;
    FORMLIST_CUSTOM *list;
};

// Records what the value column would draw.
class RecordingDelegate : public FORMLIST_CUSTOM_delegate
{
public:
    using FORMLIST_CUSTOM_delegate::FORMLIST_CUSTOM_delegate;

    // Mutable because drawDisplay() is const. It stays a null string if drawDisplay() is never
    // reached, and a null string compares equal to "", so a row expecting "" covers both cases.
    mutable QString text;
    mutable QPalette palette;

protected:
    // Takes the place of the real text drawing: paint() has by then chosen the text and adjusted
    // the option's palette, and both are copied here instead of being turned into pixels.
    void drawDisplay(
        QPainter *, const QStyleOptionViewItem &option, const QRect &, const QString &drawn) const override
    {
        text = drawn;
        palette = option.palette;
    }
};

} // namespace

// Qt Test pairs each function with the one named after it plus "_data" and runs it once per row.
// init() and cleanup() surround each row, so rows share no database content.
class tst_FormlistCustom : public QObject
{
    Q_OBJECT

private slots:
    // The default locale is remembered before any test can replace it, so that cleanup() can
    // restore it.
    void initTestCase()
    {
        TestSupport::initTestCase();
        m_locale = QLocale();
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("custom"));
    }
    // Runs after a failed test too. The busy handlers capture a list local to the test function,
    // which no longer exists here, so the handler must be removed before anything can call it
    // again.
    void cleanup()
    {
        Busy::setHandler(nullptr);
        QLocale::setDefault(m_locale);
        m_db.drop();
    }

    void showsTheStoredFieldsInOrder();
    void addsTheGlobalFieldsTheDocumentLacks_data();
    void addsTheGlobalFieldsTheDocumentLacks();
    void readsTheGlobalFieldsOncePerDocument();
    void failedQueryAddsNothingAndIsNotRepeated_data();
    void failedQueryAddsNothingAndIsNotRepeated();
    void filledGlobalFieldIsStoredAsGlobal();
    void handAddedRowIsStoredWithoutScopeOrType();
    void editorsFollowColumnAndType_data();
    void editorsFollowColumnAndType();
    void scopeAndTypeEditorsWriteCodeAndName_data();
    void scopeAndTypeEditorsWriteCodeAndName();
    void valueIsStoredInItsType_data();
    void valueIsStoredInItsType();
    void paintsValueByType_data();
    void paintsValueByType();

private:
    // Global fields held by stored documents of several doctypes, plus a
    // local one and a field whose flag was never set.
    void storeGlobalFields()
    {
        // "Colour" is global twice, as Text here and as Date in the next document, so three global
        // fields exist in all: Colour/Text, Size/Number and Colour/Date. The values "3" and "red"
        // must not turn up in the rows offered to other documents.
        m_db.put("g1", "project",
            customDocument(
                { field(QStringLiteral("Size"), QStringLiteral("Number"), QStringLiteral("3"), true),
                    field(QStringLiteral("Colour"), QStringLiteral("Text"), QStringLiteral("red"), true) }));
        m_db.put("g2", "person",
            customDocument(
                { field(QStringLiteral("Colour"), QStringLiteral("Date"), QStringLiteral("2014-05-29"), true),
                    field(QStringLiteral("Weight"), QStringLiteral("Text"), QStringLiteral("5"), false) }));
        // The explicit QVariant() leaves the "global" key out altogether, which differs from the
        // stored false of "Weight".
        m_db.put("g3", "note",
            customDocument({ field(QStringLiteral("Mood"), QStringLiteral("Bool"), true, QVariant()) }));
    }

    // Sends the list through the database and back, so the tests compare what JSON preserves and
    // not the variants held in the model.
    QVariantList storedCustom(const QVariant &value)
    {
        m_db.put("saved", "note", customDocument(value.toList()));
        return m_db.read("saved").value(QStringLiteral("custom")).toList();
    }

    StoreDb m_db;
    QLocale m_locale;
};

void tst_FormlistCustom::showsTheStoredFieldsInOrder()
{
    CustomTab tab;
    // A first load whose row must vanish: setValue() replaces the rows and does not append to
    // them.
    tab.list->setValue(
        QVariantList { field(QStringLiteral("Stale"), QStringLiteral("Text"), QStringLiteral("x")) });
    // Each entry covers one case: a global field, a missing flag, a type outside the known four, a
    // missing value, and an integer long enough to show shortening. 1234567 must appear in full in
    // the model, although the delegate paints large numbers in exponent form.
    const QVariantList stored {
        field(QStringLiteral("A"), QStringLiteral("Text"), QStringLiteral("a"), true),
        field(QStringLiteral("B"), QStringLiteral("Bool"), true, QVariant()),
        field(QStringLiteral("C"), QStringLiteral("Currency"), 3.5),
        field(QStringLiteral("D"), QStringLiteral("Number"), QVariant()),
        field(QStringLiteral("E"), QStringLiteral("Number"), 1234567),
    };
    tab.list->setValue(stored);

    QCOMPARE(tab.rows(),
        QStringList({ QStringLiteral("A|Global|Text|a"), QStringLiteral("B|Local|Bool|true"),
            QStringLiteral("C|Local|Other|3.5"), QStringLiteral("D|Local|Number|"),
            QStringLiteral("E|Local|Number|1234567") }));
    QStringList headers;
    for (int column = 0; column < tab.list->model->columnCount(); ++column)
        headers.append(tab.list->model->headerData(column, Qt::Horizontal).toString());
    QCOMPARE(headers,
        QStringList({ QStringLiteral("Description"), QStringLiteral("Global"), QStringLiteral("Type"),
            QStringLiteral("Value") }));
    QCOMPARE(tab.list->view()->objectName(), QStringLiteral("f_tab_custom-formlist_custom"));
    QVERIFY(qobject_cast<FORMLIST_CUSTOM_delegate *>(tab.delegate()));
    // The cell displays "Other", but the original code survives under Qt::UserRole. Without it,
    // saving an untouched document would lose the type "Currency".
    QCOMPARE(tab.list->model->index(2, 2).data(Qt::UserRole).toString(), QStringLiteral("Currency"));

    // Loaded values stay text; the field without a value is not stored.
    QCOMPARE(Json::serialize(tab.list->value()),
        QByteArray(R"([{"description":"A","global":true,"type":"Text","value":"a"},)"
                   R"({"description":"B","global":false,"type":"Bool","value":"true"},)"
                   R"({"description":"C","global":false,"type":"Currency","value":"3.5"},)"
                   R"({"description":"E","global":false,"type":"Number","value":"1234567"}])"));
}

void tst_FormlistCustom::addsTheGlobalFieldsTheDocumentLacks_data()
{
    QTest::addColumn<QVariantList>("earlier"); // a document loaded into the same list before
    QTest::addColumn<QVariantList>("own");
    QTest::addColumn<QStringList>("rows");

    // The trailing bar stands for an empty value cell: a global field lends its description, scope
    // and type, never its value.
    const QString colourText = QStringLiteral("Colour|Global|Text|");
    const QString colourDate = QStringLiteral("Colour|Global|Date|");
    const QString size = QStringLiteral("Size|Global|Number|");
    // "Mood" never had its flag set and "Weight" is local: neither is offered.
    const QStringList all { colourText, size, colourDate };

    // From the top, the offered rows run Text, Number, Date, which is neither the order of the
    // stored documents nor that of the descriptions.
    QTest::newRow("empty document") << QVariantList() << QVariantList() << all;
    QTest::newRow("own fields stay below, in order")
        << QVariantList()
        << QVariantList { field(QStringLiteral("A"), QStringLiteral("Text"), QStringLiteral("a")),
               field(QStringLiteral("B"), QStringLiteral("Number"), QStringLiteral("2")) }
        << all + QStringList { QStringLiteral("A|Local|Text|a"), QStringLiteral("B|Local|Number|2") };
    // Hiding goes by description alone. The document's "Size" is Text and the global one is
    // Number, yet the global row is left out.
    QTest::newRow("own field hides a global one of another type")
        << QVariantList()
        << QVariantList { field(QStringLiteral("Size"), QStringLiteral("Text"), QStringLiteral("M")) }
        << QStringList { colourText, colourDate, QStringLiteral("Size|Local|Text|M") };
    QTest::newRow("one own field hides both types of a description")
        << QVariantList()
        << QVariantList { field(QStringLiteral("Colour"), QStringLiteral("Bool"), QStringLiteral("true")) }
        << QStringList { size, QStringLiteral("Colour|Local|Bool|true") };
    // The row that stays is the document's own, with its value 7, not the empty one offered by the
    // view.
    QTest::newRow("own global field is not doubled")
        << QVariantList()
        << QVariantList { field(QStringLiteral("Size"), QStringLiteral("Number"), QStringLiteral("7"), true) }
        << QStringList { colourText, colourDate, QStringLiteral("Size|Global|Number|7") };
    // The descriptions that hide global fields have to be collected anew for each document;
    // leftovers from the earlier one would suppress "Size" here.
    QTest::newRow("the earlier document's fields hide nothing")
        << QVariantList { field(QStringLiteral("Size"), QStringLiteral("Text"), QStringLiteral("M")) }
        << QVariantList() << all;
}

void tst_FormlistCustom::addsTheGlobalFieldsTheDocumentLacks()
{
    QFETCH(QVariantList, earlier);
    QFETCH(QVariantList, own);
    QFETCH(QStringList, rows);

    // The fields must be in the database before lazyLoad() queries the view. Both setValue() calls
    // come before that query, so only the second document decides what is hidden.
    storeGlobalFields();
    CustomTab tab;
    tab.list->setValue(earlier);
    tab.list->setValue(own);
    tab.list->lazyLoad();

    QCOMPARE(tab.rows(), rows);
    // The added fields are empty and so not stored.
    QCOMPARE(tab.list->value().toList(), own);
}

void tst_FormlistCustom::readsTheGlobalFieldsOncePerDocument()
{
    storeGlobalFields();
    StandIn standIn;
    m_db.routeThrough(standIn);
    QList<bool> busy;
    Busy::setHandler([&busy](bool on) { busy.append(on); });

    CustomTab tab;
    tab.list->setValue(
        QVariantList { field(QStringLiteral("A"), QStringLiteral("Text"), QStringLiteral("a")) });
    // Loading a document sends no query yet; it only resets the flag. The first lazyLoad() sends
    // it and the second must do nothing.
    QVERIFY(!tab.list->isLazyLoaded());
    tab.list->lazyLoad();
    QVERIFY(tab.list->isLazyLoaded());
    tab.list->lazyLoad();

    QCOMPARE(standIn.count(), 1);
    const StandIn::Logged query = standIn.log().first();
    QCOMPARE(query.method, QByteArray("GET"));
    // The path is decoded first, so the comparison does not depend on which characters the client
    // escapes.
    QVERIFY2(QUrl::fromPercentEncoding(query.path).endsWith(QString::fromLatin1(kViewPath)),
        query.path.constData());
    QCOMPARE(query.rawQuery, QByteArray("reduce=true&group_level=2"));
    // One query gives one pair of signals, on and then off. A second pair would betray a repeated
    // query, and a missing false would leave the program looking busy.
    QCOMPARE(busy, QList<bool>({ true, false }));
    // Three global fields plus the document's own "A". After the empty document below, the three
    // remain alone.
    QCOMPARE(tab.rows().size(), 4);

    // The next document reads them afresh, once.
    tab.list->setValue(QVariantList());
    QVERIFY(!tab.list->isLazyLoaded());
    tab.list->lazyLoad();
    tab.list->lazyLoad();
    QCOMPARE(standIn.count(), 2);
    QCOMPARE(tab.rows().size(), 3);
}

void tst_FormlistCustom::failedQueryAddsNothingAndIsNotRepeated_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Says whether the failure must leave a message. An HTTP error and an unreadable body must;
    // valid JSON that merely lacks rows passes silently.
    QTest::addColumn<bool>("reported");

    QTest::newRow("server error") << 500 << QByteArray(R"({"error":"internal_server_error","reason":"boom"})")
                                  << true;
    QTest::newRow("answer without rows") << 200 << QByteArray("{}") << false;
    QTest::newRow("body that is not JSON") << 200 << QByteArray("<html>") << true;
}

void tst_FormlistCustom::failedQueryAddsNothingAndIsNotRepeated()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, reported);

    StandIn standIn;
    // Only one answer is queued, because only one request may come, however often lazyLoad() is
    // called.
    standIn.enqueue(StandIn::json(status, body));
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    QList<bool> busy;
    Busy::setHandler([&busy](bool on) { busy.append(on); });
    MessageLog messages;

    CustomTab tab;
    tab.list->setValue(
        QVariantList { field(QStringLiteral("A"), QStringLiteral("Text"), QStringLiteral("a")) });
    tab.list->lazyLoad();
    // A failed attempt counts as loaded, so a broken server is not asked again for the same
    // document.
    tab.list->lazyLoad();

    QCOMPARE(tab.rows(), QStringList { QStringLiteral("A|Local|Text|a") });
    // The busy state must be switched off on the failing paths too.
    QCOMPARE(busy, QList<bool>({ true, false }));
    // Equality checks both directions: a message where one is expected, and none where it is not.
    QCOMPARE(messages.count() > 0, reported);
    QCOMPARE(standIn.count(), 1);
}

void tst_FormlistCustom::filledGlobalFieldIsStoredAsGlobal()
{
    storeGlobalFields();
    CustomTab tab;
    tab.list->lazyLoad();
    // Offered rows left empty are not written; otherwise opening the list would add fields to the
    // document.
    QCOMPARE(tab.list->value().toList(), QVariantList());

    // Row 0 is the Colour/Text field, as the next check confirms. A plain model index holds only
    // while no rows are inserted or removed, and none are before its last use.
    const QModelIndex colour = tab.list->model->index(0, 3);
    QCOMPARE(tab.rows().first(), QStringLiteral("Colour|Global|Text|"));
    QScopedPointer<QWidget> editor(tab.openEditor(colour));
    qobject_cast<QLineEdit *>(editor.data())->setText(QStringLiteral("blue"));
    tab.delegate()->setModelData(editor.data(), tab.list->model, colour);

    // Filling in the value is enough: scope and type come from the codes the offered row already
    // carries, so the stored field is global again.
    const QVariantList stored = storedCustom(tab.list->value());
    QCOMPARE(stored.size(), 1);
    QCOMPARE(Json::serialize(stored.first()),
        QByteArray(R"({"description":"Colour","global":true,"type":"Text","value":"blue"})"));
}

void tst_FormlistCustom::handAddedRowIsStoredWithoutScopeOrType()
{
    CustomTab tab;
    tab.list->setValue(
        QVariantList { field(QStringLiteral("A"), QStringLiteral("Text"), QStringLiteral("a")) });
    // The new row goes on top, so "Note" is written to row 0 and "A" moves to row 1.
    tab.list->actionAdd->trigger();
    QCOMPARE(tab.list->model->rowCount(), 2);
    tab.list->model->setData(tab.list->model->index(0, 0), QStringLiteral("Note"));
    tab.list->model->setData(tab.list->model->index(0, 3), QStringLiteral("remember"));

    const QVariantList stored = storedCustom(tab.list->value());
    QCOMPARE(stored.size(), 2);
    // The user chose neither scope nor type, so no code exists for them and both keys are stored
    // as null, not left out.
    QCOMPARE(Json::serialize(stored.first()),
        QByteArray(R"({"description":"Note","global":null,"type":null,"value":"remember"})"));

    // Reading the nulls back gives the same names as missing keys would: "Local" and "Other".
    CustomTab reloaded;
    reloaded.list->setValue(stored);
    QCOMPARE(reloaded.rows(),
        QStringList({ QStringLiteral("Note|Local|Other|remember"), QStringLiteral("A|Local|Text|a") }));
}

void tst_FormlistCustom::editorsFollowColumnAndType_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("editor"); // combo, date, check, number or line
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QVariantList>("itemData");

    // The field's type is Date, yet the editor is a plain line: type decides the editor in the
    // value column only.
    QTest::newRow("description") << 0 << "Date"
                                 << "line" << QStringList() << QVariantList();
    QTest::newRow("scope") << 1 << "Text"
                           << "combo" << QStringList({ QStringLiteral("Local"), QStringLiteral("Global") })
                           << QVariantList({ false, true });
    QTest::newRow("type offers the four, not Other")
        << 2 << "Currency"
        << "combo"
        << QStringList({ QStringLiteral("Text"), QStringLiteral("Date"), QStringLiteral("Bool"),
               QStringLiteral("Number") })
        << QVariantList({ QStringLiteral("Text"), QStringLiteral("Date"), QStringLiteral("Bool"),
               QStringLiteral("Number") });
    QTest::newRow("Date value") << 3 << "Date"
                                << "date" << QStringList() << QVariantList();
    QTest::newRow("Bool value") << 3 << "Bool"
                                << "check" << QStringList() << QVariantList();
    QTest::newRow("Number value") << 3 << "Number"
                                  << "number" << QStringList() << QVariantList();
    QTest::newRow("Text value") << 3 << "Text"
                                << "line" << QStringList() << QVariantList();
    // An unknown type falls back to the plain line editor, so its value can still be changed as
    // text.
    QTest::newRow("value of another type") << 3 << "Currency"
                                           << "line" << QStringList() << QVariantList();
}

void tst_FormlistCustom::editorsFollowColumnAndType()
{
    QFETCH(int, column);
    QFETCH(QString, type);
    QFETCH(QString, editor);
    QFETCH(QStringList, items);
    QFETCH(QVariantList, itemData);

    CustomTab tab;
    // The value is the same for every row, so only column and type can account for a different
    // editor.
    tab.list->setValue(QVariantList { field(QStringLiteral("F"), type, QStringLiteral("2014-05-29")) });
    const QModelIndex index = tab.list->model->index(0, column);
    QScopedPointer<QWidget> widget(
        tab.delegate()->createEditor(tab.list->view()->viewport(), QStyleOptionViewItem(), index));
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), tab.list->view()->viewport());

    auto *combo = qobject_cast<QComboBox *>(widget.data());
    auto *date = qobject_cast<MDateTimeEditWithCalendar *>(widget.data());
    auto *line = qobject_cast<QLineEdit *>(widget.data());
    // The order of the tests matters: number and text editors are both a QLineEdit and differ only
    // in the validator, so "number" is asked before "line". An unexpected widget yields its class
    // name, which then appears in the failure message.
    QString kind = combo                                                    ? QStringLiteral("combo")
        : date                                                              ? QStringLiteral("date")
        : qobject_cast<QCheckBox *>(widget.data())                          ? QStringLiteral("check")
        : line && qobject_cast<const QDoubleValidator *>(line->validator()) ? QStringLiteral("number")
        : line                                                              ? QStringLiteral("line")
               : QString::fromLatin1(widget->metaObject()->className());
    QCOMPARE(kind, editor);

    if (combo) {
        QStringList texts;
        QVariantList data;
        for (int i = 0; i < combo->count(); ++i) {
            texts.append(combo->itemText(i));
            data.append(combo->itemData(i));
        }
        QCOMPARE(texts, items);
        // These are the codes that setModelData() puts under Qt::UserRole: bools for the scope,
        // strings for the type.
        QCOMPARE(data, itemData);
    }
    if (date) {
        // A day picked in the calendar lands in the cell at once.
        date->slotDateChosen(QDate(2014, 6, 1));
        // No setModelData() call comes in between, so the write comes from what createEditor() set
        // up.
        QCOMPARE(index.data().toDate(), QDate(2014, 6, 1));
    }
}

void tst_FormlistCustom::scopeAndTypeEditorsWriteCodeAndName_data()
{
    QTest::addColumn<int>("column");
    // An invalid variant means the role is never set, as in a row added by hand.
    QTest::addColumn<QVariant>("stored"); // the cell's Qt::UserRole before editing
    QTest::addColumn<int>("shown"); // the combo's index once opened
    QTest::addColumn<int>("chosen"); // -1: left as opened
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("local made global") << 1 << QVariant(false) << 0 << 1 << QVariant(true) << "Global";
    QTest::newRow("global made local") << 1 << QVariant(true) << 1 << 0 << QVariant(false) << "Local";
    // Opening and closing the editor is enough to turn the missing flag into a definite false.
    QTest::newRow("row added by hand opens as local")
        << 1 << QVariant() << 0 << -1 << QVariant(false) << "Local";
    QTest::newRow("Text made Number")
        << 2 << QVariant(QStringLiteral("Text")) << 0 << 3 << QVariant(QStringLiteral("Number")) << "Number";
    QTest::newRow("Bool left as it is")
        << 2 << QVariant(QStringLiteral("Bool")) << 2 << -1 << QVariant(QStringLiteral("Bool")) << "Bool";
    // "bool" matches none of the four codes, so the combo opens with no selection (-1). Written
    // back like that, the code becomes an empty string and the name "Other".
    QTest::newRow("type code matches case-sensitively")
        << 2 << QVariant(QStringLiteral("bool")) << -1 << -1 << QVariant(QString()) << "Other";
    QTest::newRow("unknown code left unchosen becomes empty")
        << 2 << QVariant(QStringLiteral("Currency")) << -1 << -1 << QVariant(QString()) << "Other";
}

void tst_FormlistCustom::scopeAndTypeEditorsWriteCodeAndName()
{
    QFETCH(int, column);
    QFETCH(QVariant, stored);
    QFETCH(int, shown);
    QFETCH(int, chosen);
    QFETCH(QVariant, code);
    QFETCH(QString, text);

    CustomTab tab;
    // A bare row has no data under any role, so the only code present is the one set below.
    tab.list->model->insertRow(0);
    const QModelIndex index = tab.list->model->index(0, column);
    if (stored.isValid())
        tab.list->model->setData(index, stored, Qt::UserRole);

    QScopedPointer<QWidget> editor(tab.openEditor(index));
    auto *combo = qobject_cast<QComboBox *>(editor.data());
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), shown);
    if (chosen >= 0)
        combo->setCurrentIndex(chosen);
    tab.delegate()->setModelData(editor.data(), tab.list->model, index);

    QCOMPARE(index.data(Qt::UserRole), code);
    // Compared separately, because variants of different types can compare equal after conversion,
    // while the stored JSON depends on the type.
    QCOMPARE(index.data(Qt::UserRole).userType(), code.userType());
    QCOMPARE(index.data().toString(), text);
}

void tst_FormlistCustom::valueIsStoredInItsType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("loaded"); // the value as the document holds it
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QVariant>("input"); // text typed, or check box state; invalid: left as opened
    QTest::addColumn<QByteArray>("json"); // the stored "value"; empty: the field is not stored

    const QVariant none;
    // A bool comes out as the text "true" unless its editor has been used. The next row opens and
    // closes the check box without changing it, and the result is a JSON true.
    QTest::newRow("Bool loaded stays text")
        << "Bool" << QVariant(true) << "C" << false << none << QByteArray("\"true\"");
    QTest::newRow("Bool through the check box")
        << "Bool" << QVariant(true) << "C" << true << none << QByteArray("true");
    QTest::newRow("Bool unchecked") << "Bool" << QVariant(true) << "C" << true << QVariant(false)
                                    << QByteArray("false");
    QTest::newRow("Number loaded stays text")
        << "Number" << QVariant(3.5) << "C" << false << none << QByteArray("\"3.5\"");
    QTest::newRow("Number through the editor")
        << "Number" << QVariant(3.5) << "C" << true << none << QByteArray("3.5");
    // With German settings "3,5" is read as 3.5, and JSON receives the point whatever the locale.
    QTest::newRow("Number typed with a decimal comma")
        << "Number" << none << "de_DE" << true << QVariant(QStringLiteral("3,5")) << QByteArray("3.5");
    // The editor must show and reparse the number with all its digits. Six significant digits, as
    // used for painting, would turn 1234567.5 into 1234570.
    QTest::newRow("Number loaded passes a decimal comma editor")
        << "Number" << QVariant(1234567.5) << "de_DE" << true << none << QByteArray("1234567.5");
    // The text is lost as soon as the editor's result is written: "many" becomes the number 0,
    // even though nothing was typed.
    QTest::newRow("Number text that is no number")
        << "Number" << QVariant(QStringLiteral("many")) << "C" << true << none << QByteArray("0");
    QTest::newRow("Text typed") << "Text" << QVariant(QStringLiteral("old")) << "C" << true
                                << QVariant(QStringLiteral("new")) << QByteArray("\"new\"");
    QTest::newRow("Date loaded stays text") << "Date" << QVariant(QStringLiteral("2014-05-29T07:11:20"))
                                            << "C" << false << none << QByteArray("\"2014-05-29T07:11:20\"");
    // A date without a time is stored as midnight of that day.
    QTest::newRow("Date typed") << "Date" << none << "C" << true << QVariant(QStringLiteral("29.5.2014"))
                                << QByteArray("\"2014-05-29T00:00:00\"");
    QTest::newRow("Date loaded passes the editor")
        << "Date" << QVariant(QStringLiteral("2014-05-29T07:11:20")) << "C" << true << none
        << QByteArray("\"2014-05-29T07:11:20\"");
    // 31 February cannot be parsed, so the typed text is kept as it is and the input is not lost.
    QTest::newRow("Date typed that is no date is kept")
        << "Date" << none << "C" << true << QVariant(QStringLiteral("31.02.2014"))
        << QByteArray("\"31.02.2014\"");
    QTest::newRow("Date loaded that is no date passes the editor")
        << "Date" << QVariant(QStringLiteral("31.02.2014")) << "C" << true << none
        << QByteArray("\"31.02.2014\"");
    // Clearing the text removes the whole field from the stored list, description included, not
    // just its value.
    QTest::newRow("Date emptied is not stored") << "Date" << QVariant(QStringLiteral("2014-05-29")) << "C"
                                                << true << QVariant(QString()) << QByteArray();
    // The parser gives an invalid value for a JSON null as for a missing key.
    QTest::newRow("null value is not stored") << "Text" << none << "C" << false << none << QByteArray();
}

void tst_FormlistCustom::valueIsStoredInItsType()
{
    QFETCH(QString, type);
    QFETCH(QVariant, loaded);
    QFETCH(QString, locale);
    QFETCH(bool, edit);
    QFETCH(QVariant, input);
    QFETCH(QByteArray, json);

    // The ISO format shows the seconds, so a date-time passes the editor whole.
    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), 3);
    // Set before the tab is built, because widgets and validators take the default locale when
    // they are constructed.
    QLocale::setDefault(QLocale(locale));
    CustomTab tab;
    tab.list->setValue(QVariantList { field(QStringLiteral("F"), type, loaded) });

    if (edit) {
        const QModelIndex index = tab.list->model->index(0, 3);
        QScopedPointer<QWidget> editor(tab.openEditor(index));
        QLineEdit *line = qobject_cast<QLineEdit *>(editor.data());
        // The date editor is a compound widget, so the text has to be typed into the line edit
        // inside it.
        if (auto *date = qobject_cast<MDateTimeEditWithCalendar *>(editor.data()))
            line = dynamic_cast<QLineEdit *>(date->inner());
        // The input's type picks the action: a bool sets the check box, a string is typed, and an
        // invalid variant leaves the editor as opened. The line pointer is null for a check box,
        // which is harmless because the Bool rows never supply text.
        if (input.userType() == QMetaType::Bool)
            qobject_cast<QCheckBox *>(editor.data())->setChecked(input.toBool());
        else if (input.isValid())
            line->setText(input.toString());
        tab.delegate()->setModelData(editor.data(), tab.list->model, index);
    }

    const QVariantList stored = storedCustom(tab.list->value());
    if (json.isEmpty()) {
        QCOMPARE(stored, QVariantList());
        return;
    }
    QCOMPARE(stored.size(), 1);
    const QVariantMap map = stored.first().toMap();
    QCOMPARE(Json::serialize(map.value(QStringLiteral("value"))), json);
    QCOMPARE(map.value(QStringLiteral("type")).toString(), type);
    QCOMPARE(map.value(QStringLiteral("description")).toString(), QStringLiteral("F"));
}

void tst_FormlistCustom::paintsValueByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");

    const QDateTime morning(QDate(2014, 5, 29), QTime(7, 11, 20));
    // The same day in three settings: 1 gives 29.5.2014, 2 gives 5/29/2014, and 0 follows the
    // locale. The time of day is dropped when painting.
    QTest::newRow("date-time text as the date alone")
        << "Date" << QVariant(QStringLiteral("2014-05-29T07:11:20")) << 1 << "29.5.2014" << false;
    QTest::newRow("edited date-time") << "Date" << QVariant(morning) << 2 << "5/29/2014" << false;
    // The expected text is computed at run time, because the short format depends on the machine's
    // locale.
    QTest::newRow("date in the system's format")
        << "Date" << QVariant(morning) << 0
        << QDate(2014, 5, 29).toString(QLocale().dateFormat(QLocale::ShortFormat)) << false;
    // The invalid date is shown unchanged and marked by colour. The same string in a Text field
    // further down stays uncoloured, so the type triggers the red, not the content.
    QTest::newRow("no date, in red") << "Date" << QVariant(QStringLiteral("31.02.2014")) << 1 << "31.02.2014"
                                     << true;
    QTest::newRow("Bool text true") << "Bool" << QVariant(QStringLiteral("true")) << 0 << "True" << false;
    QTest::newRow("Bool text false") << "Bool" << QVariant(QStringLiteral("false")) << 0 << "False" << false;
    QTest::newRow("Bool edited") << "Bool" << QVariant(true) << 0 << "True" << false;
    QTest::newRow("Text") << "Text" << QVariant(QStringLiteral("31.02.2014")) << 0 << "31.02.2014" << false;
    // Painting uses six significant digits: 1234567 becomes 1.23457e+06, while the model keeps the
    // full text.
    QTest::newRow("large Number") << "Number" << QVariant(QStringLiteral("1234567")) << 0 << "1.23457e+06"
                                  << false;
    QTest::newRow("Number edited") << "Number" << QVariant(3.5) << 0 << "3.5" << false;
    QTest::newRow("Number text that is no number")
        << "Number" << QVariant(QStringLiteral("many")) << 0 << "0" << false;
    QTest::newRow("another type draws nothing")
        << "Currency" << QVariant(QStringLiteral("x")) << 0 << "" << false;
}

void tst_FormlistCustom::paintsValueByType()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(bool, red);

    CustomTab tab;
    // The field is loaded without a value and the cell is then set directly, because loading would
    // turn a QDateTime, a bool or a number into text.
    tab.list->setValue(QVariantList { field(QStringLiteral("F"), type, QVariant()) });
    const QModelIndex index = tab.list->model->index(0, 3);
    tab.list->model->setData(index, value);

    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), format);
    // Not installed in the view; paint() is called directly with an option built by hand.
    RecordingDelegate delegate;
    QImage image(120, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    // Starting from black and white means that any red found afterwards was put there by paint().
    option.palette.setColor(QPalette::Text, Qt::black);
    option.palette.setColor(QPalette::HighlightedText, Qt::white);
    delegate.paint(&painter, option, index);

    QCOMPARE(delegate.text, text);
    // All three groups and both text roles are checked, so the warning colour must also hold for a
    // selected row and for an inactive or disabled view.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        QCOMPARE(delegate.palette.color(group, QPalette::Text) == QColor(Qt::red), red);
        QCOMPARE(delegate.palette.color(group, QPalette::HighlightedText) == QColor(Qt::red), red);
    }
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(tst_FormlistCustom)
#include "tst_formlist_custom.moc"
