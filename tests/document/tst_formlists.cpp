/*
 * Exercises the phone, e-mail, status and note lists, both alone on a bare page and inside a test
 * editor that loads and saves a document. Most tests fill a list through setValue(), act on its
 * model, view or actions, and compare value() with the expected rows. Drag and drop is tested
 * without a mouse, by passing the mime data of one model straight to another. The date tests write
 * the format setting and then call MDateTimeEdit::readDateFormat(), in that order, before any list
 * is built. Only the tests that use the editor need a database.
 */
#include "app/startup.h"
#include "database/clock.h"
#include "database/json.h"
#include "database/msettings.h"
#include "document/formlist_email.h"
#include "document/formlist_note.h"
#include "document/formlist_phone.h"
#include "document/formlist_status_history.h"
#include "storefixture.h"
#include "testeditor.h"
#include "testsupport.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/mtreeview.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDataStream>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

namespace {

// Builds a list's value: one map per pair, in the order given. An empty second text stays an empty
// string in the map and is not the same as the invalid value that a fresh row holds.
QVariantList rows(
    std::initializer_list<std::pair<QString, QString>> pairs, const QString &key0, const QString &key1)
{
    QVariantList list;
    for (const auto &pair : pairs)
        list.append(QVariantMap { { key0, pair.first }, { key1, pair.second } });
    return list;
}

// Selects the given cells of a list's view.
void select(FORMLIST *list, const QList<QPair<int, int>> &cells)
{
    // Changes the selection but not the current index, which matters because the lists tell them
    // apart: mailAddresses() follows the selection and callNumber() the current cell. An empty
    // list of cells just clears the selection.
    QItemSelectionModel *selection = list->view()->selectionModel();
    selection->clearSelection();
    for (const auto &cell : cells)
        selection->select(list->model->index(cell.first, cell.second), QItemSelectionModel::Select);
}

// Gives the cells in the order asked for, as the input to mimeData() that a view would otherwise
// collect when a drag starts.
QModelIndexList indexes(FORMLIST *list, const QList<QPair<int, int>> &cells)
{
    QModelIndexList result;
    for (const auto &cell : cells)
        result.append(list->model->index(cell.first, cell.second));
    return result;
}

} // namespace

// The lists inside forms: phones, e-mails, status history and notes.
class tst_FormLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Settings written by a test, such as the date format, must not reach the next one.
    void init() { TestSupport::resetState(); }
    // Puts the clock back here because a failed check leaves the test body early.
    void cleanup() { Clock::reset(); }

    void valuesComeBackInTheirOrder_data();
    void valuesComeBackInTheirOrder();
    void phonesAreSavedInTheirOrder();
    void viewIsNamedAfterItsPage();
    void addPutsAnEmptyRowOnTopWhileSorted();
    void deleteRemovesEachSelectedRowOnce();
    void rowsTravelInTheListsOwnFormat();
    void aSingleCellTravelsAsText_data();
    void aSingleCellTravelsAsText();
    void oneAutomaticStatusRowPerEditing();
    void typedStatusDateIsKept();
    void statusDatesShowInTheUsersFormat_data();
    void statusDatesShowInTheUsersFormat();
    void callAndMailTargets();
    void droppedNotesAreNeverLost();

private:
    // Created and dropped by the two tests that load a document; the others never touch it.
    StoreDb m_db;
};

void tst_FormLists::initTestCase()
{
    TestSupport::initTestCase();
    registerTestEditor();
    STARTUP::setServices();
}

void tst_FormLists::valuesComeBackInTheirOrder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantList>("value");
    QTest::newRow("phone") << "phone"
                           << rows({ { "111", "home" }, { "222", "work" }, { "333", "" } },
                                  QStringLiteral("phone"), QStringLiteral("note"));
    QTest::newRow("email") << "email"
                           << rows({ { "a@example.org", "x" }, { "b@example.org", "y" } },
                                  QStringLiteral("email"), QStringLiteral("note"));
    // These dates go in as text and come out of the list as date-times, which is why the test
    // compares the serialised forms.
    QTest::newRow("status history") << "status"
                                    << rows({ { "2014-05-29T07:11:20", "started" },
                                                { "2014-06-01T10:00:00", "finished" } },
                                           QStringLiteral("date"), QStringLiteral("status"));
    QTest::newRow("note") << "note"
                          << QVariantList { QVariantMap { { QStringLiteral("note"), QStringLiteral("x") } },
                                 QVariantMap { { QStringLiteral("note"), QStringLiteral("y") } } };
}

// What setValue() takes, value() gives back unchanged, in the same order,
// above nothing else; a stored date reads back as a date-time.
void tst_FormLists::valuesComeBackInTheirOrder()
{
    QFETCH(QString, kind);
    QFETCH(QVariantList, value);
    // Declared before the list, so that it is destroyed after it; the tester further down is
    // declared last and goes first, while the model still exists.
    QWidget page;
    page.setObjectName(QStringLiteral("page"));
    QScopedPointer<FORMLIST> list;
    if (kind == QLatin1String("phone"))
        list.reset(new FORMLIST_PHONE(&page));
    else if (kind == QLatin1String("email"))
        list.reset(new FORMLIST_EMAIL(&page));
    else if (kind == QLatin1String("status"))
        list.reset(new FORMLIST_STATUS_HISTORY(&page));
    else
        list.reset(new FORMLIST_NOTE(&page));
    list->setValue(value);
    QAbstractItemModelTester tester(list->model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Serialised, as the store writes it.
    QCOMPARE(Json::parse(Json::serialize(list->value())), Json::parse(Json::serialize(value)));
    // setValue() has already made the model. Running the event loop once lets the creation queued
    // by the constructor take its turn, which must not replace the filled model with an empty one.
    QTest::qWait(0); // the deferred model creation keeps the rows
    QCOMPARE(list->model->rowCount(), value.size());
}

// Takes the rows through a whole round: from the store into the form, and by the save action back
// into the store, with the order of the phones unchanged.
void tst_FormLists::phonesAreSavedInTheirOrder()
{
    m_db.create(QStringLiteral("phones"));
    m_db.put("n1", "note",
        { { QStringLiteral("phone"),
            rows({ { "111", "home" }, { "222", "work" } }, QStringLiteral("phone"),
                QStringLiteral("note")) } });
    TestEditor window;
    // The spy has to be connected before the save is triggered. The count is read right after it,
    // without waiting, so the save must be finished when trigger() returns.
    QSignalSpy saved(&window, &DOCUMENT::documentSaved);
    window.slotLoad("n1");
    QCOMPARE(window.testForm->phones->model->index(0, 0).data().toString(), QStringLiteral("111"));
    window.actionSave->trigger();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(m_db.read("n1").value(QStringLiteral("phone")),
        QVariant(
            rows({ { "111", "home" }, { "222", "work" } }, QStringLiteral("phone"), QStringLiteral("note"))));
    m_db.drop();
}

// The view's name joins the page's object name and the kind of list, so the same kind of list on
// two pages gets two different names.
void tst_FormLists::viewIsNamedAfterItsPage()
{
    QWidget page;
    page.setObjectName(QStringLiteral("f_tab_person_general"));
    FORMLIST_PHONE list(&page);
    // Nothing calls setValue() here, so the model appears only when the event loop runs, and the
    // macro keeps it running until then.
    QTRY_VERIFY(list.model);
    QCOMPARE(list.view()->objectName(), QStringLiteral("f_tab_person_general-formlist_phone"));
    // The phone list adds its own action behind two others, so "Call" is the third, at index 2.
    QCOMPARE(list.view()->actions().size(), 3);
    QCOMPARE(list.view()->actions().at(2)->text(), QStringLiteral("Call"));
}

// A new row must stay where the user can type into it, although the view is sorted.
void tst_FormLists::addPutsAnEmptyRowOnTopWhileSorted()
{
    QWidget page;
    FORMLIST_PHONE list(&page);
    list.setValue(rows({ { "111", "a" }, { "222", "b" } }, QStringLiteral("phone"), QStringLiteral("note")));
    // Sorted downwards, 222 stands above 111, and an empty cell would sink to the bottom if the
    // new row were sorted in with them.
    list.view()->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(list.model->index(0, 0).data().toString(), QStringLiteral("222"));
    list.actionAdd->trigger();
    QCOMPARE(list.model->rowCount(), 3);
    QCOMPARE(list.model->index(0, 0).data(), QVariant());
    // The new row also becomes the current one, ready for editing.
    QCOMPARE(list.view()->currentIndex(), list.model->index(0, 0));
    const QVariantMap added = list.value().toList().first().toMap();
    // An untouched cell still puts its key into the map, with an invalid value; the key is neither
    // left out nor filled with an empty string.
    QVERIFY(added.contains(QStringLiteral("note")));
    QVERIFY(!added.value(QStringLiteral("note")).isValid());
}

// The delete action works on rows, while the selection is made of cells, so several cells of one
// row must count once.
void tst_FormLists::deleteRemovesEachSelectedRowOnce()
{
    QWidget page;
    FORMLIST_EMAIL list(&page);
    list.setValue(rows({ { "a@x.org", "1" }, { "b@x.org", "2" }, { "c@x.org", "3" }, { "d@x.org", "4" } },
        QStringLiteral("email"), QStringLiteral("note")));
    // Three cells in two rows: both of row 1 and one of row 3. Just b and d may go. Counting row 1
    // twice would take c as well, and removing row 1 first without allowing for the shift would
    // miss d.
    select(&list, { { 1, 0 }, { 1, 1 }, { 3, 1 } });
    list.actionDel->trigger();
    QCOMPARE(list.value(),
        QVariant(rows(
            { { "a@x.org", "1" }, { "c@x.org", "3" } }, QStringLiteral("email"), QStringLiteral("note"))));
    // With nothing selected the action has to leave the two remaining rows alone.
    select(&list, {});
    list.actionDel->trigger();
    QCOMPARE(list.model->rowCount(), 2);
}

// Pins down the bytes of a multi-cell drag and what a drop does with them. The format is read
// field by field, so a change in the way rows are written shows up here even if the list could
// still read its own data.
void tst_FormLists::rowsTravelInTheListsOwnFormat()
{
    QWidget page;
    FORMLIST_PHONE source(&page);
    source.setValue(
        rows({ { "111", "home" }, { "222", "work" } }, QStringLiteral("phone"), QStringLiteral("note")));
    QScopedPointer<QMimeData> data(
        source.model->mimeData(indexes(&source, { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } })));
    // Several cells travel only in the list's own format; plain text is kept for a single cell.
    QVERIFY(!data->hasText());
    const QByteArray bytes = data->data(QStringLiteral("app-orvi/phone"));

    // Two maps in the stream form of Qt 4.8, greatest key first.
    QDataStream stream(bytes);
    // The version must be set before the first read, because it decides how strings and variants
    // are laid out in the stream.
    stream.setVersion(QDataStream::Qt_4_8);
    for (const char *number : { "111", "222" }) {
        quint32 count = 0;
        // Each map starts with its number of entries, followed by a key and a value for each.
        // "phone" comes before "note" because the greater key is written first.
        stream >> count;
        QCOMPARE(count, 2u);
        QString key;
        QVariant value;
        stream >> key >> value;
        QCOMPARE(key, QStringLiteral("phone"));
        QCOMPARE(value.userType(), int(QMetaType::QString));
        QCOMPARE(value.toString(), QString::fromLatin1(number));
        stream >> key >> value;
        QCOMPARE(key, QStringLiteral("note"));
    }
    // Nothing may follow the second map, neither a further row nor a trailer.
    QVERIFY(stream.atEnd());

    // Onto another phone list: on top, the second dragged row first; the
    // e-mail list takes no phone rows.
    FORMLIST_PHONE target(&page);
    target.setValue(rows({ { "999", "old" } }, QStringLiteral("phone"), QStringLiteral("note")));
    // Row 5 lies beyond the one row of the target, and the rows still land on top. They go in one
    // by one at the top, 111 first and 222 above it, which gives 222, 111, 999.
    QVERIFY(target.model->dropMimeData(data.data(), Qt::CopyAction, 5, 0, QModelIndex()));
    QCOMPARE(target.value(),
        QVariant(rows({ { "222", "work" }, { "111", "home" }, { "999", "old" } }, QStringLiteral("phone"),
            QStringLiteral("note"))));
    FORMLIST_EMAIL emails(&page);
    emails.setValue(QVariantList());
    QVERIFY(!emails.model->mimeTypes().contains(QStringLiteral("app-orvi/phone")));
}

void tst_FormLists::aSingleCellTravelsAsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("column");
    // The column is where the text must land. What looks like an address goes to the e-mail
    // column, in capitals too, while a number dropped on e-mails, or an address dropped on phones,
    // becomes the note at index 1.
    QTest::newRow("number onto e-mails") << "111 222"
                                         << "email" << 1;
    QTest::newRow("address in capitals onto e-mails") << "Jan.NOVAK@Example.ORG"
                                                      << "email" << 0;
    QTest::newRow("address onto phones") << "jan@example.org"
                                         << "phone" << 1;
    QTest::newRow("text with accents onto statuses") << "Hotovo – předáno"
                                                     << "status" << 1;
}

// Drags one cell out of an e-mail list, whatever its text is, and drops it on an empty list of the
// kind under test, which must choose the column from the text.
void tst_FormLists::aSingleCellTravelsAsText()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QFETCH(int, column);
    QWidget page;
    FORMLIST_EMAIL source(&page);
    source.setValue(rows({ { text, "" } }, QStringLiteral("email"), QStringLiteral("note")));
    QScopedPointer<QMimeData> data(source.model->mimeData(indexes(&source, { { 0, 0 } })));
    QCOMPARE(data->text(), text);
    QVERIFY(!data->hasFormat(QStringLiteral("app-orvi/email")));

    QScopedPointer<FORMLIST> list;
    if (target == QLatin1String("email"))
        list.reset(new FORMLIST_EMAIL(&page));
    else if (target == QLatin1String("phone"))
        list.reset(new FORMLIST_PHONE(&page));
    else
        list.reset(new FORMLIST_STATUS_HISTORY(&page));
    // Gives the list its model at once, since the drop below is made before the event loop runs.
    list->setValue(QVariantList());
    // Row and column -1 with an invalid parent is how Qt reports a drop on the free area of a
    // view, so the list gets no hint about the column.
    QVERIFY(list->model->dropMimeData(data.data(), Qt::CopyAction, -1, -1, QModelIndex()));
    QCOMPARE(list->model->rowCount(), 1);
    QCOMPARE(list->model->index(0, column).data().toString(), text);
    // Both kinds of row have two columns, so 1 - column is the other one; it must hold no value at
    // all.
    QCOMPARE(list->model->index(0, 1 - column).data(), QVariant());
}

// Follows one editing session with a clock set by hand. B opens an automatic row at 09:00; C and
// D, at 09:01, replace its text but keep its date. The list ends with D at 09:00 above the stored
// A, two rows and not four.
void tst_FormLists::oneAutomaticStatusRowPerEditing()
{
    QWidget page;
    FORMLIST_STATUS_HISTORY list(&page);
    list.setValue(rows({ { "2014-01-01T08:00:00", "A" } }, QStringLiteral("date"), QStringLiteral("status")));
    const QDateTime atB(QDate(2016, 3, 1), QTime(9, 0));
    Clock::setNow(atB);
    list.setAutoStatus(QStringLiteral("B"));
    Clock::setNow(atB.addSecs(60));
    list.setAutoStatus(QStringLiteral("C"));
    list.setAutoStatus(QStringLiteral("D"));
    QCOMPARE(list.model->rowCount(), 2);
    const QVariantMap top = list.value().toList().first().toMap();
    QCOMPARE(top.value(QStringLiteral("status")).toString(), QStringLiteral("D"));
    QCOMPARE(top.value(QStringLiteral("date")).toDateTime(), atB);
    // The date is saved as local time to the second, without a zone or milliseconds.
    QCOMPARE(Json::serialize(top.value(QStringLiteral("date"))), QByteArray("\"2016-03-01T09:00:00\""));

    list.removeAutoStatus();
    QCOMPARE(list.model->rowCount(), 1);
    // The second call finds no automatic row and must not take the stored A in its place.
    list.removeAutoStatus();
    QCOMPARE(list.model->rowCount(), 1);
    // After the removal a new automatic row begins, so it takes the clock's present time, 09:01,
    // and not the 09:00 of the row removed.
    list.setAutoStatus(QStringLiteral("E"));
    QCOMPARE(
        list.value().toList().first().toMap().value(QStringLiteral("date")).toDateTime(), atB.addSecs(60));
}

// Drives the date column's delegate by hand, from making the editor to writing back, without
// opening an editor in the view.
void tst_FormLists::typedStatusDateIsKept()
{
    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), 1);
    // The setting takes effect only when it is read here, so this has to follow setValue().
    MDateTimeEdit::readDateFormat();
    QWidget page;
    FORMLIST_STATUS_HISTORY list(&page);
    list.setValue(QVariantList());
    list.actionAdd->trigger();
    const QModelIndex cell = list.model->index(0, 0);
    QAbstractItemDelegate *delegate = list.view()->itemDelegateForColumn(0);
    QStyleOptionViewItem option;
    QScopedPointer<QWidget> editor(delegate->createEditor(&page, option, cell));
    auto *dateEditor = qobject_cast<MDateTimeEditWithCalendar *>(editor.data());
    QVERIFY(dateEditor);
    // The text goes into the inner edit, since the editor made by the delegate is a frame around
    // it. It is written in format 1, day first, so 29.5.2014 means 29 May.
    static_cast<MDateTimeEdit *>(dateEditor->inner())->setText(QStringLiteral("29.5.2014"));
    delegate->setModelData(editor.data(), list.model, cell);
    // A day typed without a time is stored as midnight of that day.
    QCOMPARE(list.value().toList().first().toMap().value(QStringLiteral("date")).toDateTime(),
        QDateTime(QDate(2014, 5, 29), QTime(0, 0)));
}

void tst_FormLists::statusDatesShowInTheUsersFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // Midnight counts as a day without a time, so formats 1 and 2 show the date alone.
    QTest::newRow("d.M.yyyy, a day") << 1 << "2014-05-29T00:00:00"
                                     << "29.5.2014";
    QTest::newRow("M/d/yyyy, a day") << 2 << "2014-05-29T00:00:00"
                                     << "5/29/2014";
    QTest::newRow("ISO with time") << 3 << "2014-05-29T07:11:20"
                                   << "2014-05-29T07:11:20";
    QTest::newRow("ISO date, blank, time") << 4 << "2014-05-29T07:11:20"
                                           << "2014-05-29 07:11:20";
    // Text that is no date shows as an empty cell, not as the raw text or a made-up date.
    QTest::newRow("unreadable") << 1 << "yesterday"
                                << "";
}

void tst_FormLists::statusDatesShowInTheUsersFormat()
{
    QFETCH(int, format);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), format);
    MDateTimeEdit::readDateFormat();
    QWidget page;
    FORMLIST_STATUS_HISTORY list(&page);
    list.setValue(rows({ { stored, "started" } }, QStringLiteral("date"), QStringLiteral("status")));
    auto *delegate = qobject_cast<QStyledItemDelegate *>(list.view()->itemDelegateForColumn(0));
    QVERIFY(delegate);
    // The format is applied by the delegate, so the test asks it for the text; the model's own
    // data would not show the user's format.
    QCOMPARE(delegate->displayText(list.model->index(0, 0).data(), QLocale()), shown);
}

void tst_FormLists::callAndMailTargets()
{
    m_db.create(QStringLiteral("calls"));
    m_db.put("n1", "note",
        { { QStringLiteral("phone"),
              rows({ { "111", "home" }, { "222", "work" } }, QStringLiteral("phone"),
                  QStringLiteral("note")) },
            { QStringLiteral("email"),
                rows({ { "a@x.org", "1" }, { "b@x.org", "2" }, { "a@x.org", "3" } }, QStringLiteral("email"),
                    QStringLiteral("note")) } });
    TestEditor window;
    window.slotLoad("n1");
    FORMLIST_PHONE *phones = window.testForm->phones;
    // No cell is current right after loading, so there is no number to call.
    QCOMPARE(phones->callNumber(), QString());
    // The current cell is the note of the second row; the number must come from the row, not from
    // the cell itself.
    phones->view()->setCurrentIndex(phones->model->index(1, 1));
    QCOMPARE(phones->callNumber(), QStringLiteral("222"));
    QCOMPARE(phones->callerId(), QByteArray("n1"));
    QVERIFY(phones->actionCall->isEnabled());

    FORMLIST_EMAIL *emails = window.testForm->emails;
    // With no selection all the addresses count, each once and in the order of first appearance:
    // a, b, a gives a, b.
    QCOMPARE(emails->mailAddresses(), (QStringList { QStringLiteral("a@x.org"), QStringLiteral("b@x.org") }));
    // Both cells of row 1 are selected, yet its address may appear only once.
    select(emails, { { 1, 0 }, { 1, 1 } });
    QCOMPARE(emails->mailAddresses(), QStringList { QStringLiteral("b@x.org") });
    QVERIFY(emails->actionMail->isEnabled());

    TestEditor unsaved;
    // An empty id opens a document that is not stored yet, so there is no id to give as the
    // caller.
    unsaved.slotLoad(QByteArray());
    QCOMPARE(unsaved.testForm->phones->callerId(), QByteArray());
    m_db.drop();
}

void tst_FormLists::droppedNotesAreNeverLost()
{
    QWidget page;
    FORMLIST_NOTE list(&page);
    list.setValue(QVariantList { QVariantMap { { QStringLiteral("note"), QStringLiteral("x") } },
        QVariantMap { { QStringLiteral("note"), QStringLiteral("y") } } });
    QScopedPointer<QMimeData> data(list.model->mimeData(indexes(&list, { { 0, 0 } })));
    const QModelIndex onto = list.model->index(1, 0);
    // Notes refuse a drop onto themselves, which would overwrite their text; a drop is taken only
    // between the rows.
    QVERIFY(!(list.model->flags(onto) & Qt::ItemIsDropEnabled));
    QVERIFY(list.model->canDropMimeData(data.data(), Qt::MoveAction, 2, 0, QModelIndex()));
    // The model only inserts: taking the dragged row away after a move is left to the view.
    // Dropping x at row 2, behind the last note, therefore gives x, y, x, with the new row where
    // it was dropped and not on top as with phones.
    QVERIFY(list.model->dropMimeData(data.data(), Qt::MoveAction, 2, 0, QModelIndex()));
    QCOMPARE(list.model->rowCount(), 3);
    QCOMPARE(list.value().toList().size(), 3);
    QCOMPARE(
        list.value().toList().last().toMap().value(QStringLiteral("note")).toString(), QStringLiteral("x"));
}

QTEST_MAIN(tst_FormLists)
#include "tst_formlists.moc"
