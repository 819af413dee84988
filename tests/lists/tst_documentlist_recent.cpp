/*
 * Runs the history list in a real widget against a test database and checks its buttons, its tree
 * of contacts and notes, its filters and the opening of documents. Each test calls makeList()
 * first and then usually setId(), which fills the top rows at once; the rows below are read when a
 * branch opens, so they are waited for. The helpers look rows and actions up through the view, so
 * their indexes belong to the model the user sees. The place widget, the list in it and the
 * database are shared through members and renewed for every test.
 */
#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_recent.h"
#include "lists/documentlist_recent_model.h"
#include "standin.h"
#include "testeditor.h"
#include "testsupport.h"
#include "treefixture.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace TreeFixture;

// The communication history list as the phone-call form places it.
class tst_DocumentListRecent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
        // The double-click test relies on this: the window it expects for a note is a TestEditor.
        registerTestEditor();
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("recentlist"));
        writeContacts(m_db);
        m_place = std::make_unique<QWidget>();
        // The list derives its object name from that of its parent, so this text reappears in the
        // names checked by the first test.
        m_place->setObjectName(QStringLiteral("f_tab_phonecall_recent"));
        m_place->resize(900, 600);
        m_place->setLayout(new QVBoxLayout);
    }
    void cleanup()
    {
        // The windows are collected first and held by QPointer, because deleting one may take
        // another with it. The pointer is then null, and deleting null does nothing.
        QList<QPointer<DOCUMENT>> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<DOCUMENT *>(widget))
                windows.append(window);
        }
        for (const QPointer<DOCUMENT> &window : windows)
            delete window.data();
        // The list is a child of the place and goes with it, so m_list must not be used again
        // until makeList() sets it. Both go before the database is dropped.
        m_place.reset();
        m_db.drop();
    }

    void buttonColumnAndMenuOfAHistory();
    void staysEmptyUntilItGetsAnId();
    void personWithTwoCompaniesAndTheMailsFilter();
    void rowsReadAfterAFilterPassStayShown();
    void otherDocumentsShowOnlyAll();
    void actionsWaitForTheModel();
    void doubleClickOpensTheRowsDocument();

private:
    DOCUMENTLIST_RECENT *makeList();
    QModelIndex row(const QModelIndex &parent, const QByteArray &id) const;
    bool hidden(const QModelIndex &index) const;
    QAction *filter(const QString &text) const;
    QAction *action(const QString &text) const;

    ListDb m_db;
    std::unique_ptr<QWidget> m_place;
    DOCUMENTLIST_RECENT *m_list = nullptr;
};

// Gives null when the model does not appear within the default time of qWaitFor(), so each test
// wraps the call in QVERIFY and stops there.
DOCUMENTLIST_RECENT *tst_DocumentListRecent::makeList()
{
    m_list = new DOCUMENTLIST_RECENT(m_place.get(), false);
    m_place->layout()->addWidget(m_list);
    m_place->show();
    // The form hands the id over once the list has set itself up.
    if (!QTest::qWaitFor([this] { return m_list->recentModel() != nullptr; }))
        return nullptr;
    return m_list;
}

// Searches the children of the given parent in the view's model. An empty id finds the "All
// communication" row. Indexes are best fetched anew after a reload or a sort, since plain ones do
// not survive those.
QModelIndex tst_DocumentListRecent::row(const QModelIndex &parent, const QByteArray &id) const
{
    return find(*m_list->treeView()->model(), parent, id);
}

bool tst_DocumentListRecent::hidden(const QModelIndex &index) const
{
    // Tells whether this row itself was hidden, not whether a collapsed or hidden parent keeps it
    // out of sight. The tests therefore wait for a row to exist before they ask about it.
    return m_list->treeView()->isRowHidden(index.row(), index.parent());
}

// The text must match the button's label exactly; without a match the result is null.
QAction *tst_DocumentListRecent::filter(const QString &text) const
{
    for (QAction *action : m_list->filterActions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Looks among the actions of the tree view, which are also the entries of its menu. The first
// match wins, and null means there is none.
QAction *tst_DocumentListRecent::action(const QString &text) const
{
    for (QAction *action : m_list->treeView()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void tst_DocumentListRecent::buttonColumnAndMenuOfAHistory()
{
    QVERIFY(makeList());
    QCOMPARE(m_list->objectName(), QStringLiteral("documentlist_f_tab_phonecall_recent_recent"));
    QCOMPARE(m_list->treeView()->objectName(), QStringLiteral("f_treeview_f_tab_phonecall_recent_recent"));

    // From the top: the base's buttons (add and delete hidden), a line, the
    // six filter buttons, all checked.
    QLayout *column = m_list->findChild<QWidget *>(QStringLiteral("f_button_widget"))->layout();
    QStringList items;
    for (int i = 0; i < column->count(); ++i) {
        // Spacers in the layout have no widget and do not count as entries.
        QWidget *widget = column->itemAt(i)->widget();
        if (!widget)
            continue;
        // Each entry becomes a short text: a line is "-", a button the text of its action.
        // isHidden() tells what was hidden on purpose, whereas isVisible() would also depend on
        // the parents being shown.
        if (auto *line = qobject_cast<QFrame *>(widget); line && line->frameShape() == QFrame::HLine)
            items.append(QStringLiteral("-"));
        else if (auto *button = qobject_cast<QToolButton *>(widget))
            items.append((button->isHidden() ? QStringLiteral("(hidden) ") : QString())
                + button->defaultAction()->text());
    }
    QCOMPARE(items,
        (QStringList { "(hidden) Add new item", "Modify item", "(hidden) Delete item", "Reload list", "-",
            "Phonecalls", "Mails", "Notes", "Events", "Meetings", "Messages" }));
    for (QAction *filterAction : m_list->filterActions())
        QVERIFY(filterAction->isCheckable() && filterAction->isChecked());

    QStringList menu;
    // Only visible entries are compared, so adding and deleting, hidden in the button column, must
    // be missing here as well.
    for (QAction *entry : m_list->treeView()->actions()) {
        if (entry->isVisible())
            menu.append(entry->text());
    }
    QCOMPARE(menu,
        (QStringList { "Modify item", "Reload list", "Export data", "Export document to file", "Copy",
            "Paste", "Print documents", "Save documents" }));

    auto *delegate = qobject_cast<DOCUMENTLIST_DELEGATE *>(m_list->treeView()->itemDelegate());
    QVERIFY(delegate);
    // The probe has one row, five columns and no data, so the delegate can tell the types apart
    // only by the column.
    QStandardItemModel probe(1, 5);
    const QList<int> types { 0, DOCUMENTLIST_DELEGATE::ColumnDate, DOCUMENTLIST_DELEGATE::ColumnHtml,
        DOCUMENTLIST_DELEGATE::ColumnZones, DOCUMENTLIST_DELEGATE::ColumnColor };
    for (int c = 0; c < 5; ++c)
        QCOMPARE(delegate->columnType(probe.index(0, c)), types.at(c));
    QVERIFY(m_list->treeView()->rootIsDecorated());
    QCOMPARE(m_list->doctype(), QStringLiteral("recent"));
    // The clone has to be a history list too; for a plain base list the cast would give null.
    QVERIFY(qobject_cast<DOCUMENTLIST_RECENT *>(m_list->clone(m_place.get(), false)));
}

void tst_DocumentListRecent::staysEmptyUntilItGetsAnId()
{
    QVERIFY(makeList());
    // A form never reloads the list itself when its tab is shown.
    QVERIFY(m_list->isLoaded());
    QCOMPARE(m_list->recentModel()->rowCount(), 0);
    QSignalSpy reloaded(m_list, &DOCUMENTLIST::sigReloaded);
    // Reloading without an id must still finish and send the signal, even though there is nothing
    // to show.
    action(QStringLiteral("Reload list"))->trigger();
    QVERIFY(reloaded.wait());
    QCOMPARE(m_list->recentModel()->rowCount(), 0);

    m_list->setId("pa");
    // Compared without waiting: setId() has the top rows ready when it returns.
    QCOMPARE(m_list->recentModel()->rowCount(), 4);
}

void tst_DocumentListRecent::personWithTwoCompaniesAndTheMailsFilter()
{
    QVERIFY(makeList());
    m_list->setId("pa");
    MTreeView *view = m_list->treeView();
    QAbstractItemModel *shown = view->model();
    // The four rows are the person pa, its two companies and the row for everything, sorted by
    // their text.
    QCOMPARE(
        texts(*shown, QModelIndex()), (QStringList { "Acme", "All communication", "Anna Bell", "Bolt" }));

    // The contact's row opens by itself, and its history is read.
    const QModelIndex anna = row(QModelIndex(), "pa");
    QTRY_VERIFY(view->isExpanded(anna));
    // n1 stands twice in the contact's own history but once under "All communication" further
    // down, so the two levels do not treat duplicates alike.
    QTRY_COMPARE(ids(*shown, anna), (QStringList { "e1", "m1", "n1", "n1", "n3", "x1" }));
    const QModelIndex acme = row(QModelIndex(), "ca");
    view->expand(acme);
    // The company opens to its persons, pa among them, and each person opens to a history of their
    // own. Every level is read only after its parent was expanded, hence the waiting.
    QTRY_COMPARE(ids(*shown, acme), (QStringList { "pa", "pb" }));
    const QModelIndex ben = row(acme, "pb");
    view->expand(ben);
    QTRY_COMPARE(ids(*shown, ben), (QStringList { "m2", "n3" }));
    const QModelIndex all = row(QModelIndex(), QByteArray());
    view->expand(all);
    QTRY_COMPARE(ids(*shown, all), (QStringList { "e1", "m1", "m2", "n1", "n3", "x1" }));

    // Unchecking "Mails" hides the mail notes at every level; contact rows
    // and the other kinds stay.
    filter(QStringLiteral("Mails"))->setChecked(false);
    // These indexes are kept through several filter passes. That works because a pass only hides
    // rows in the view and leaves the model as it is.
    const QList<QModelIndex> mails { row(anna, "m1"), row(ben, "m2"), row(all, "m1"), row(all, "m2") };
    for (const QModelIndex &mail : mails)
        QVERIFY(hidden(mail));
    for (const QModelIndex &other : { row(anna, "e1"), row(anna, "n3"), row(ben, "n3"), row(all, "n1") })
        QVERIFY(!hidden(other));
    for (const QModelIndex &contact : { anna, acme, ben, all, row(QModelIndex(), "cb") })
        QVERIFY(!hidden(contact));

    // A note without an icon matches no button: hidden in every pass.
    QVERIFY(hidden(row(anna, "x1")));
    filter(QStringLiteral("Mails"))->setChecked(true);
    for (const QModelIndex &mail : mails)
        QVERIFY(!hidden(mail));
    QVERIFY(hidden(row(all, "x1")));

    // With "Mails" checked again, only the events go; m1 stays, so a pass sets each row by the
    // current state of all buttons.
    filter(QStringLiteral("Events"))->setChecked(false);
    QVERIFY(hidden(row(anna, "e1")));
    QVERIFY(hidden(row(all, "e1")));
    QVERIFY(!hidden(row(anna, "m1")));
}

void tst_DocumentListRecent::rowsReadAfterAFilterPassStayShown()
{
    QVERIFY(makeList());
    m_list->setId("pa");
    MTreeView *view = m_list->treeView();
    QTRY_VERIFY(view->isExpanded(row(QModelIndex(), "pa")));
    // The pass runs now, before the branch below Bolt has been read.
    filter(QStringLiteral("Mails"))->setChecked(false);

    const QModelIndex bolt = row(QModelIndex(), "cb");
    view->expand(bolt);
    QTRY_VERIFY(row(bolt, "pa").isValid());
    const QModelIndex anna = row(bolt, "pa");
    view->expand(anna);
    QTRY_VERIFY(row(anna, "m1").isValid());
    // The same mail m1 is shown here and hidden under the person's top row: hiding belongs to the
    // single row, not to the document.
    QVERIFY(!hidden(row(anna, "m1")));
    QVERIFY(hidden(row(row(QModelIndex(), "pa"), "m1")));

    // The next pass catches up with them.
    filter(QStringLiteral("Notes"))->setChecked(false);
    // Only "Notes" was touched, yet m1 disappears too, because the pass applies every unchecked
    // button to the rows that came in since.
    QVERIFY(hidden(row(anna, "m1")));
    QVERIFY(hidden(row(anna, "n1")));
}

void tst_DocumentListRecent::otherDocumentsShowOnlyAll()
{
    QVERIFY(makeList());
    // n1 is neither a person nor a company, so there is no contact row to build, but the list
    // still keeps the id.
    m_list->setId("n1");
    QCOMPARE(texts(*m_list->treeView()->model(), QModelIndex()), QStringList { "All communication" });
    QCOMPARE(m_list->id(), QByteArray("n1"));
}

void tst_DocumentListRecent::actionsWaitForTheModel()
{
    QVERIFY(makeList());
    // Put in between only after makeList(), so that just the requests of setId() pass through the
    // responder.
    StandIn standIn;
    m_db.routeThrough(standIn);
    // Both start as true, so the test also fails if the expected request never arrives.
    bool refreshMeanwhile = true;
    bool editMeanwhile = true;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
        // This request falls in the middle of setId(), the one moment when the disabled state of
        // the actions can be seen; by the time setId() returns they are enabled again.
        if (request.path.endsWith("/person-company")) {
            refreshMeanwhile = action(QStringLiteral("Reload list"))->isEnabled();
            editMeanwhile = action(QStringLiteral("Modify item"))->isEnabled();
        }
        return false;
    });
    m_list->setId("pa");
    QVERIFY(!refreshMeanwhile);
    QVERIFY(!editMeanwhile);
    QVERIFY(action(QStringLiteral("Reload list"))->isEnabled());
    QVERIFY(action(QStringLiteral("Modify item"))->isEnabled());
}

void tst_DocumentListRecent::doubleClickOpensTheRowsDocument()
{
    QVERIFY(makeList());
    m_list->setId("pa");
    MTreeView *view = m_list->treeView();
    QTRY_VERIFY(row(row(QModelIndex(), "pa"), "n3").isValid());
    // Sorting by the second column, downwards, moves the rows away from their order by text, so
    // the right document has to be found through the clicked row.
    view->sortByColumn(1, Qt::DescendingOrder);
    auto editors = [] {
        QList<TestEditor *> found;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *editor = qobject_cast<TestEditor *>(widget); editor && editor->isVisible())
                found.append(editor);
        }
        return found;
    };

    // "All communication" and rows without an editor open nothing.
    emit view->doubleClicked(row(QModelIndex(), QByteArray()));
    emit view->doubleClicked(row(QModelIndex(), "pa"));
    QCOMPARE(editors().size(), 0);

    // Fetched after the sort, which may have moved the row.
    const QModelIndex anna = row(QModelIndex(), "pa");
    // A row outside the viewport cannot be clicked, so it is scrolled into view before its
    // rectangle is taken.
    view->scrollTo(row(anna, "n3"));
    const QPoint centre = view->visualRect(row(anna, "n3")).center();
    // Qt's item views emit doubleClicked only for the item that was pressed before, so a single
    // click goes first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(editors().size(), 1);
    QPointer<TestEditor> editor = editors().first();
    // The editor's window is there at once, but its document may be loaded later.
    QTRY_COMPARE(editor->id, QByteArray("n3"));
    QCOMPARE(editor->testForm->name->text(), QStringLiteral("Shared"));

    // Saving it reloads the history, which opens the contact's row again.
    QSignalSpy reloaded(m_list, &DOCUMENTLIST::sigReloaded);
    editor->testForm->name->setText(QStringLiteral("Shared and renamed"));
    editor->actionSave->trigger();
    QVERIFY(reloaded.wait());
    // The reload replaces the rows, so the contact and the note are looked up again each time
    // instead of using the index from before the save.
    QTRY_VERIFY(view->isExpanded(row(QModelIndex(), "pa")));
    QTRY_VERIFY(row(row(QModelIndex(), "pa"), "n3").isValid());
    QCOMPARE(row(row(QModelIndex(), "pa"), "n3").data().toString(), QStringLiteral("Shared and renamed"));
}

QTEST_MAIN(tst_DocumentListRecent)
#include "tst_documentlist_recent.moc"
