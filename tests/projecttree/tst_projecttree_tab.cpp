/*
 * Builds a small project tree in a fresh database for each test, opens PROJECTTREE tabs on it and
 * checks the rows, settings, menus and dialogs that result. The database member is shared: init()
 * fills it, and cleanup() deletes leftover editors before dropping it. A test typically makes a
 * tab, reloads it, waits until the model settles and only then looks up rows by their path of ids.
 * Expanding a row may read more rows, so the model often has to settle again before deeper ones
 * are used. Tests of remembered settings run two tabs of one name in turn, or write MSettings
 * before the tab exists.
 */
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "document/document.h"
#include "listfixture.h"
#include "preview/document_preview_widget.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "projecttree/projecttree_treeview.h"
#include "store/ioorvi.h"
#include "testsupport.h"
#include "treetestsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

// The project tree tab: its settings, find, link target and project actions.
class tst_ProjectTreeTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init();
    void cleanup();

    void settingsOfATabComeBackInTheNextOne();
    void rememberedRowsExpandAtEveryLevel();
    void previewComesBackAsTheUserLeftIt_data();
    void previewComesBackAsTheUserLeftIt();
    void reloadKeepsTheCurrentRow();
    void expandAllLeavesTheRememberedRowsAlone();
    void findFiltersTheLoadedRows_data();
    void findFiltersTheLoadedRows();
    void createMenuOffersEachTreeTypeOnce();
    void newDocumentsGoUnderTheLinkTarget_data();
    void newDocumentsGoUnderTheLinkTarget();
    void refusedProjectOpensNoTab();
    void firstShowIsInTheLocalesAscendingOrder_data();
    void firstShowIsInTheLocalesAscendingOrder();
    void stoppedIdleTabIsDeletedAndWritesItsSettings();
    void changesMadeElsewhereShowAtOnce();
    void aChangeAnnouncedDuringAReloadShowsAfterIt();

private:
    static bool reload(PROJECTTREE *tab);
    static PROJECTTREE_treeview *view(PROJECTTREE *tab);
    static QModelIndex row(PROJECTTREE *tab, const QList<QByteArray> &path);
    static QAction *action(PROJECTTREE *tab, const QString &text);
    static void makeCurrent(PROJECTTREE *tab, const QModelIndex &index, bool select = true);

    // Created anew in init() and dropped in cleanup(), so no test sees documents that another one
    // saved, renamed or removed.
    ListDb m_db;
};

// root > P (project) > E (event), Q (project) > N (note); root > R (project).
void tst_ProjectTreeTab::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("pttab"));
    m_db.put("root", "project", { { "name", "Root" } });
    m_db.put("P", "project", { { "name", "Plan" } });
    m_db.put("E", "event", { { "name", "Kick-off" } });
    m_db.put("Q", "project", { { "name", "Quest" } });
    m_db.put("N", "note", { { "name", "Needle" } });
    m_db.put("R", "project", { { "name", "Rest" } });
    // The shape of the tree lies in these links, not in the documents. A link's id is built from
    // both ends, as in l-P-E, so a test can take E out of P by removing that one link.
    TreeTest::link(m_db, "root", "project", "P", "project");
    TreeTest::link(m_db, "root", "project", "R", "project");
    TreeTest::link(m_db, "P", "project", "E", "event");
    TreeTest::link(m_db, "P", "project", "Q", "project");
    TreeTest::link(m_db, "Q", "project", "N", "note");
    // Answering starts before any tab exists, so that a message box raised during the test is
    // answered and does not hold it up. The questions asked can be read afterwards.
    DialogAnswerer::startAnswering();
}

void tst_ProjectTreeTab::cleanup()
{
    DialogAnswerer::stopAnswering();
    // Deleting one editor can destroy other top-level windows of this list as well. The guarded
    // pointers then read null, and the loop skips them instead of deleting them twice.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget> &window : windows) {
        if (window && qobject_cast<DOCUMENT *>(window.data()))
            delete window.data();
    }
    // The database goes last, so that no editor window outlives the documents it was opened on.
    m_db.drop();
}

// Starts the read and then waits for it. The result is that of settle(), so callers wrap the call
// in QVERIFY and stop there, before they look for rows that have not arrived.
bool tst_ProjectTreeTab::reload(PROJECTTREE *tab)
{
    tab->reload();
    return TreeTest::settle(tab->treeModel());
}

PROJECTTREE_treeview *tst_ProjectTreeTab::view(PROJECTTREE *tab)
{
    return tab->findChild<PROJECTTREE_treeview *>();
}

// Walks down the proxy one id at a time: for { "P", "Q" } it finds P under the invalid index,
// which stands for the top, and then Q under P. If the last id is not there the result is invalid,
// which is how the tests check that a row has gone. The index belongs to the proxy, so it can be
// handed to the view as it is.
QModelIndex tst_ProjectTreeTab::row(PROJECTTREE *tab, const QList<QByteArray> &path)
{
    QAbstractItemModel *proxy = tab->proxyModel();
    QModelIndex index;
    for (const QByteArray &id : path)
        index = TreeTest::find(*proxy, id, index);
    return index;
}

// Compares the whole text, letter case included, and returns the first match. Null means that no
// action below the tab has that text.
QAction *tst_ProjectTreeTab::action(PROJECTTREE *tab, const QString &text)
{
    for (QAction *candidate : tab->findChildren<QAction *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// With select set, the whole row is selected and an earlier selection is dropped. Without it,
// Clear empties the selection while the index still becomes current, which gives the state
// "current, not selected" that the link target test needs.
void tst_ProjectTreeTab::makeCurrent(PROJECTTREE *tab, const QModelIndex &index, bool select)
{
    view(tab)->selectionModel()->setCurrentIndex(index,
        select ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
               : QItemSelectionModel::Clear);
}

// Runs two tabs of the same name one after the other. The first lives in an inner block, so it is
// destroyed, and its settings are written, before MSettings is read and the second tab is made.
void tst_ProjectTreeTab::settingsOfATabComeBackInTheNextOne()
{
    const QString name = QStringLiteral("main-window-tab-0");
    QList<int> sizes;
    {
        PROJECTTREE tab(nullptr, name);
        tab.show();
        tab.reload(QByteArray("P"));
        QVERIFY(TreeTest::settle(tab.treeModel()));
        QCOMPARE(tab.treeModel()->rootId(), QByteArray("P"));
        // P is the root of this tab, so Q is a top row and its path is { "Q" }, not { "P", "Q" }.
        const QModelIndex q = row(&tab, { "Q" });
        view(&tab)->expand(q);
        QVERIFY(TreeTest::settle(tab.treeModel()));
        QVERIFY(row(&tab, { "Q", "N" }).isValid());
        tab.findChild<QSplitter *>("f_splitter")->setSizes({ 120, 400 });
        // A splitter fits the requested 120 and 400 to its real width and to the limits of its
        // panes. The sizes it settled on are therefore read back and used for the later
        // comparison.
        sizes = tab.findChild<QSplitter *>("f_splitter")->sizes();
    }
    MSettings *settings = MSettings::instance();
    QCOMPARE(settings->value(name + "-projecttree-rootid").toByteArray(), QByteArray("P"));
    QCOMPARE(settings->value(name + "-projecttree-expanded").toList(), QVariantList { QByteArray("Q") });
    // This key joins its parts with underscores, while the two above use hyphens. A reader or
    // writer of these settings has to keep each spelling.
    QVERIFY(!settings->value(name + "_projecttree_splitterState").toByteArray().isEmpty());

    PROJECTTREE tab(nullptr, name);
    tab.show();
    // No root id is passed this time, so the tab has to take P from its settings.
    QVERIFY(reload(&tab));
    QCOMPARE(tab.treeModel()->rootId(), QByteArray("P"));
    const QModelIndex q = row(&tab, { "Q" });
    // The test expands nothing in the second tab. That Q is open and N is loaded comes from the
    // remembered ids alone.
    QVERIFY(view(&tab)->isExpanded(q));
    QVERIFY(row(&tab, { "Q", "N" }).isValid());
    // Polled, because a splitter may reach its final sizes only when pending layout events have
    // been handled.
    QTRY_COMPARE(tab.findChild<QSplitter *>("f_splitter")->sizes(), sizes);
}

void tst_ProjectTreeTab::rememberedRowsExpandAtEveryLevel()
{
    const QString name = QStringLiteral("levels");
    MSettings::instance()->setValue(name + "-projecttree-rootid", QByteArray("root"));
    // The stored list names ids without their paths. Q lies below P, so the restore can reach it
    // only after the rows under P have been read.
    MSettings::instance()->setValue(
        name + "-projecttree-expanded", QVariantList { QByteArray("P"), QByteArray("Q"), QByteArray("R") });
    PROJECTTREE tab(nullptr, name);
    tab.resize(800, 600);
    tab.show();
    QVERIFY(reload(&tab));
    // R has no children here and must count as expanded all the same, so that its id is not lost
    // from the remembered set.
    for (const QList<QByteArray> &path : { QList<QByteArray> { "P" }, { "P", "Q" }, { "R" } })
        QVERIFY2(view(&tab)->isExpanded(row(&tab, path)), path.last().constData());
    // The rows below them are laid out where they show.
    const QModelIndex needle = row(&tab, { "P", "Q", "N" });
    QVERIFY(needle.isValid());
    const QRect place = view(&tab)->visualRect(needle);
    QVERIFY(place.isValid());
    QVERIFY(place.top() > view(&tab)->visualRect(row(&tab, { "P", "Q" })).top());
    // The sibling() call keeps the parent of the row that was hit and moves to needle's row and to
    // column 0, as the point may lie in another column. The comparison thus shows that the point
    // belongs to a row below Q, and N is the only one there.
    QCOMPARE(view(&tab)->indexAt(place.center()).sibling(needle.row(), 0), needle);
    QCOMPARE(tab.expandedIds(), (QSet<QByteArray> { "P", "Q", "R" }));
}

void tst_ProjectTreeTab::previewComesBackAsTheUserLeftIt_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<int>("width"); // of the preview in the next tab; -1: some room
    QTest::newRow("dragged wider") << "drag 260" << 260;
    QTest::newRow("dragged shut stays shut") << "drag 0" << 0;
    QTest::newRow("dragged open again") << "drag 0, drag 180" << 180;
    // The squeeze to zero comes from setSizes() after the tab was hidden, not from a drag, so the
    // 240 the user chose has to win.
    QTest::newRow("changed after the tab was last shown") << "drag 240, hide, squeeze" << 240;
    // A stored width of zero without a drag by the user must not keep the preview shut. No exact
    // width is expected, and anything above 100 passes.
    QTest::newRow("kept shut by the program, not by the user") << "stored shut" << -1;
}

// Plays the steps named in "left" on a first tab, or stores a splitter state by hand, and then
// measures the preview in a second tab of the same name. The preview is the first pane of the
// splitter, so its width is the first of the sizes.
void tst_ProjectTreeTab::previewComesBackAsTheUserLeftIt()
{
    QFETCH(QString, left);
    QFETCH(int, width);
    const QString name = QStringLiteral("panes");
    // The tab as a window 800 pixels wide, its rows read.
    const auto show = [](PROJECTTREE *tab) {
        // The size is set and the window exposed before the rows are read, so the splitter has its
        // real width when a drag is played on it.
        tab->resize(800, 400);
        tab->show();
        return QTest::qWaitForWindowExposed(tab) && reload(tab);
    };
    if (left == QLatin1String("stored shut")) {
        // As a splitter keeps a first pane of no width.
        QSplitter shut;
        // The splitter becomes the parent of both labels and deletes them with itself.
        shut.addWidget(new QLabel(QStringLiteral("preview")));
        shut.addWidget(new QLabel(QStringLiteral("tree")));
        shut.setSizes({ 0, 600 });
        MSettings::instance()->setValue(name + "_projecttree_splitterState", shut.saveState());
    } else {
        PROJECTTREE tab(nullptr, name);
        QVERIFY(show(&tab));
        auto *splitter = tab.findChild<QSplitter *>("f_splitter");
        // The steps run in order: "drag 0, drag 180" gives two, and mid(5) cuts off "drag " with
        // its blank, leaving 0 and then 180. The width is compared at once, so a drag that stops
        // short fails here and not in the second tab.
        for (const QString &step : left.split(QStringLiteral(", "))) {
            if (step.startsWith(QLatin1String("drag "))) {
                const int to = step.mid(5).toInt();
                TreeTest::dragSplitter(splitter, to);
                QCOMPARE(splitter->sizes().value(0), to);
            } else if (step == QLatin1String("hide")) {
                tab.hide();
            } else if (step == QLatin1String("squeeze")) {
                splitter->setSizes({ 0, 780 });
            }
        }
    }
    // The first tab has gone out of scope with its block, so the new one starts from what that tab
    // left in the settings.
    PROJECTTREE tab(nullptr, name);
    QVERIFY(show(&tab));
    auto *splitter = tab.findChild<QSplitter *>("f_splitter");
    if (width < 0)
        QTRY_VERIFY(splitter->sizes().value(0) > 100);
    else
        QTRY_COMPARE(splitter->sizes().value(0), width);
}

// N lies two levels below the top rows, so the reload has to bring back the rows under P and then
// those under Q before N can be current again.
void tst_ProjectTreeTab::reloadKeepsTheCurrentRow()
{
    PROJECTTREE tab(nullptr, "keep");
    tab.show();
    QVERIFY(reload(&tab));
    view(&tab)->expand(row(&tab, { "P" }));
    view(&tab)->expand(row(&tab, { "P", "Q" }));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    makeCurrent(&tab, row(&tab, { "P", "Q", "N" }));
    QVERIFY(reload(&tab));
    QCOMPARE(tab.currentId(), QByteArray("N"));
    QVERIFY(view(&tab)->isExpanded(row(&tab, { "P", "Q" })));
}

// Only P is expanded singly, and expandedIds() must name just P after both actions: "Expand all"
// opens Q without adding it, and "Collapse all" shuts P without taking it out.
void tst_ProjectTreeTab::expandAllLeavesTheRememberedRowsAlone()
{
    PROJECTTREE tab(nullptr, "all");
    tab.show();
    QVERIFY(reload(&tab));
    view(&tab)->expand(row(&tab, { "P" }));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    action(&tab, "Expand all")->trigger();
    QVERIFY(view(&tab)->isExpanded(row(&tab, { "P", "Q" })));
    QCOMPARE(tab.expandedIds(), QSet<QByteArray> { "P" });
    action(&tab, "Collapse all")->trigger();
    QCOMPARE(tab.expandedIds(), QSet<QByteArray> { "P" });
}

void tst_ProjectTreeTab::findFiltersTheLoadedRows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown"); // ids of the rows shown, in path form
    // A lone parenthesis would be a broken regular expression. Here it has to count as plain text,
    // which none of the names contains, so no row may remain.
    QTest::newRow("a lone parenthesis hides all") << "(" << QStringList {};
    QTest::newRow("empty shows all") << "" << QStringList { "P", "P/E", "P/Q", "P/Q/N", "R" };
    // The lower case text has to match the name "Needle", so letter case does not count. P and Q
    // do not match themselves and show only because N lies below them.
    QTest::newRow("a match deep down shows its ancestors") << "needle" << QStringList { "P", "P/Q", "P/Q/N" };
}

void tst_ProjectTreeTab::findFiltersTheLoadedRows()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    PROJECTTREE tab(nullptr, "find");
    tab.show();
    QVERIFY(reload(&tab));
    // Both levels are opened to load N and then closed again, so the find starts with rows that
    // are loaded but lie in collapsed branches.
    view(&tab)->expand(row(&tab, { "P" }));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    view(&tab)->expand(row(&tab, { "P", "Q" }));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    view(&tab)->collapse(row(&tab, { "P" }));
    view(&tab)->collapse(row(&tab, { "P", "Q" }));

    auto *find = tab.findChild<QLineEdit *>("f_findtext");
    // Setting an empty text on an empty field changes nothing, and QLineEdit then sends no
    // textChanged signal. The "x" before it makes sure that the text under test is a change in
    // every data row.
    find->setText("x");
    find->setText(text);
    const QList<QList<QByteArray>> all { { "P" }, { "P", "E" }, { "P", "Q" }, { "P", "Q", "N" }, { "R" } };
    // A row counts as visible when it is not hidden itself and each ancestor is both shown and
    // expanded. For N the loop looks at Q and then at P. Filtered rows are expected to be hidden
    // in the view while they stay in the proxy, so their indexes remain valid.
    auto visible = [&] {
        QStringList result;
        for (const QList<QByteArray> &path : all) {
            const QModelIndex index = row(&tab, path);
            bool hidden = view(&tab)->isRowHidden(index.row(), index.parent());
            for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
                hidden
                    = hidden || view(&tab)->isRowHidden(up.row(), up.parent()) || !view(&tab)->isExpanded(up);
            if (!hidden)
                result.append(QString::fromLatin1(path.join('/')));
        }
        return result;
    };
    // Only the empty text needs the branches opened by hand. For "needle" the test expands nothing
    // after the find, so the find itself has to open P and Q to bring N into view.
    if (text.isEmpty()) {
        // Shown again, in the branches the user opens.
        QTRY_VERIFY(!view(&tab)->isRowHidden(row(&tab, { "P", "Q", "N" }).row(), row(&tab, { "P", "Q" })));
        view(&tab)->expand(row(&tab, { "P" }));
        view(&tab)->expand(row(&tab, { "P", "Q" }));
    }
    QTRY_COMPARE(visible(), shown);
}

// The add button's menu: the "New ..." action of each type of the tree, in
// the tree's order, the newsletter's notes not a second time.
void tst_ProjectTreeTab::createMenuOffersEachTreeTypeOnce()
{
    PROJECTTREE tab(nullptr, "create");
    // The tab is neither shown nor reloaded, so the menu has to be complete when the constructor
    // returns.
    auto *add = tab.findChild<QToolButton *>("f_add");
    QVERIFY(add && add->menu());
    QCOMPARE(add->menu()->title(), QStringLiteral("Create new item"));
    QStringList texts;
    for (QAction *entry : add->menu()->actions()) {
        texts.append(entry->text());
        // Dropping the four characters of "New " turns "New project" into "project", and the
        // tooltip expected is then "Add new project to database".
        const QString noun = entry->text().mid(4);
        QCOMPARE(entry->toolTip(), "Add new " + noun + " to database");
        QVERIFY(!entry->icon().isNull());
        QVERIFY(entry->isEnabled());
    }
    QCOMPARE(texts,
        (QStringList { "New project", "New company", "New person", "New event", "New task", "New file",
            "New note", "New timesheet", "New report" }));
}

void tst_ProjectTreeTab::newDocumentsGoUnderTheLinkTarget_data()
{
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("parent"); // where the store puts the note
    // An event holds no note: the store takes the event's project.
    QTest::newRow("current and selected event") << true << true << "E"
                                                << "P";
    // A current row without a selection does not count as the target, so the new note goes to the
    // root of the tree.
    QTest::newRow("current, not selected") << true << false << "root"
                                           << "root";
    QTest::newRow("no current row") << false << false << "root"
                                    << "root";
}

void tst_ProjectTreeTab::newDocumentsGoUnderTheLinkTarget()
{
    QFETCH(bool, current);
    QFETCH(bool, selected);
    QFETCH(QString, target);
    QFETCH(QString, parent);
    PROJECTTREE tab(nullptr, "new");
    tab.show();
    QVERIFY(reload(&tab));
    view(&tab)->expand(row(&tab, { "P" }));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    if (current)
        makeCurrent(&tab, row(&tab, { "P", "E" }), selected);
    // The target is checked before anything is created. It can differ from the parent in the end:
    // with E selected the target is E, but the saved note is linked to P.
    QCOMPARE(tab.linkTarget().value("id").toString(), target);

    // Watched from before the action on, because the reload may come while the test still waits
    // for the save. The last check therefore looks at the count first, as wait() notices only
    // signals sent after it was called.
    QSignalSpy reloaded(&tab, &PROJECTTREE::sigReloaded);
    action(&tab, "New note")->trigger();
    DOCUMENT *editor = nullptr;
    // The action returns no editor, so the new one is sought among the top-level windows. Editors
    // of earlier tests cannot be mistaken for it, since cleanup() deletes them.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *document = qobject_cast<DOCUMENT *>(window))
            editor = document;
    }
    QVERIFY(editor);
    QSignalSpy saved(editor, &DOCUMENT::documentSaved);
    editor->actionSave->trigger();
    QTRY_COMPARE(saved.count(), 1);
    // The first argument of the signal is the id the note got when it was saved. It is needed to
    // ask the database for the note's parents.
    const QByteArray id = saved.at(0).at(0).toByteArray();
    QVERIFY(!id.isEmpty());
    QCOMPARE(m_db.parentsOf(id), QStringList { parent });
    // The tab reads the tree again after the save.
    QVERIFY(reloaded.count() > 0 || reloaded.wait(10000));
}

// Refuses a project in two ways: R disappears from the tree when its document is read again, while
// P is still shown and is refused only when it is opened.
void tst_ProjectTreeTab::refusedProjectOpensNoTab()
{
    PROJECTTREE tab(nullptr, "refused");
    tab.show();
    QVERIFY(reload(&tab));
    QSignalSpy opened(&tab, &PROJECTTREE::sigOpenNewTab);
    makeCurrent(&tab, row(&tab, { "R" }));
    QVERIFY(action(&tab, "Open in new tab")->isEnabled());
    action(&tab, "Open in new tab")->trigger();
    // One signal is the base line. The count must still be one at the end, after the refused
    // attempt on P.
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toByteArray(), QByteArray("R"));

    // R is put into a zone, and the user lacks it.
    QVariantMap doc = m_db.read("R");
    doc.insert("zone", QStringList { "z2" });
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    admin->put(doc);
    // The cached copy of R dates from before the zone was added. It is thrown away so that the
    // reload works with the document as it is now.
    REQUEST::documentCache.clear();
    QVERIFY(reload(&tab));
    QVERIFY(!row(&tab, { "R" }).isValid());
    QCOMPARE(tab.proxyModel()->rowCount(), 1);

    // A row that was shown before its zones changed.
    tab.treeModel()->setData(
        TreeTest::find(*tab.treeModel(), "P").sibling(TreeTest::find(*tab.treeModel(), "P").row(), 9),
        QVariantList { "z2" }, Qt::EditRole);
    // Only the cell in the model was changed, and the document of P still has no zone. The refusal
    // that follows thus rests on what the row itself holds.
    makeCurrent(&tab, row(&tab, { "P" }));
    // The answer has to be set before the trigger, because the message box comes up while the
    // action runs.
    DialogAnswerer::answerButton(QMessageBox::Ok);
    action(&tab, "Open in new tab")->trigger();
    QCOMPARE(opened.count(), 1);
    const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("Access denied"));
}

void tst_ProjectTreeTab::stoppedIdleTabIsDeletedAndWritesItsSettings()
{
    // Made on the heap and without a parent, because stop() leads to the tab's own deletion. The
    // guarded pointer reads null once that has happened, and the settings are looked at only then.
    QPointer<PROJECTTREE> tab = new PROJECTTREE(nullptr, "stopped");
    tab->show();
    tab->reload(QByteArray("P"));
    QVERIFY(TreeTest::settle(tab->treeModel()));
    tab->stop();
    QTRY_VERIFY(tab.isNull());
    QCOMPARE(MSettings::instance()->value("stopped-projecttree-rootid").toByteArray(), QByteArray("P"));
}

void tst_ProjectTreeTab::firstShowIsInTheLocalesAscendingOrder_data()
{
    ListTest::addCollationRows();
}

// The tree opens sorted ascending by name, in the order of the user's locale.
void tst_ProjectTreeTab::firstShowIsInTheLocalesAscendingOrder()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, names);
    QFETCH(QStringList, order);
    // Declared before the tab, so that the tab and its proxy are built under this locale.
    const ListTest::DefaultLocale defaultLocale(locale);
    m_db.put("names", "project", { { "name", "Names" } });
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray id = "n" + QByteArray::number(i);
        // Even numbers become projects and odd ones notes, so n0 is a project, n1 a note and n2 a
        // project again. Both types share one level and have to be ordered together by name.
        m_db.put(id, i % 2 ? "note" : "project", { { "name", names.at(i) } });
        TreeTest::link(m_db, "names", "project", id, i % 2 ? "note" : "project");
    }

    // The test never asks for a sort, so the order read from the proxy is the one the tab sets up
    // by itself.
    PROJECTTREE tab(nullptr, QStringLiteral("main-window-tab-1"));
    tab.reload(QByteArray("names"));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    QStringList shown;
    QAbstractItemModel *proxy = tab.proxyModel();
    for (int row = 0; row < proxy->rowCount(); ++row)
        shown.append(proxy->index(row, 0).data().toString());
    QCOMPARE(shown, order);
}

// The restore of the remembered rows lets the window answer between its
// steps and while it reads the next level: a save announced then, after the
// reload read the rows, is followed once the reload is done.
void tst_ProjectTreeTab::aChangeAnnouncedDuringAReloadShowsAfterIt()
{
    const QString name = QStringLiteral("during");
    // The remembered rows make the reload expand P and Q on its own, and that is what sends the
    // signal used below.
    MSettings::instance()->setValue(
        name + "-projecttree-expanded", QVariantList { QByteArray("P"), QByteArray("Q") });
    PROJECTTREE tab(nullptr, name);
    tab.show();
    bool announced = false;
    // Runs in the middle of the reload, when the restore expands its first row. The flag lets only
    // that first expansion make the change. A QVERIFY that fails in here leaves just the lambda,
    // but the test is still marked as failed.
    connect(view(&tab), &QTreeView::expanded, this, [&] {
        if (announced)
            return;
        announced = true;
        // E leaves P elsewhere; its own document stays as it is.
        QVERIFY(m_db.remove("l-P-E"));
        // Removing the link went straight to the database, and the tab hears nothing of it. Saving
        // E unchanged is what announces that something happened.
        QVERIFY(IOORVI::save(IOORVI::load("E"), IOORVI::Tell::Caller).value("ok").toBool());
    });
    QVERIFY(reload(&tab));
    QVERIFY(announced);
    // The test starts no second reload, so E can only go from P if the tab follows the
    // announcement by itself. The remembered rows have to be open after that second read too.
    QTRY_VERIFY(!row(&tab, { "P", "E" }).isValid());
    for (const QList<QByteArray> &path : { QList<QByteArray> { "P" }, { "P", "Q" } })
        QVERIFY2(view(&tab)->isExpanded(row(&tab, path)), path.last().constData());
    QVERIFY(row(&tab, { "P", "Q", "N" }).isValid());
}

QTEST_MAIN(tst_ProjectTreeTab)
#include "tst_projecttree_tab.moc"

// A document renamed or deleted in another window shows so in the tree
// without a reload by the user; a row whose document went by another
// program's hand says so when it is opened, and goes.
void tst_ProjectTreeTab::changesMadeElsewhereShowAtOnce()
{
    PROJECTTREE tab(nullptr, QStringLiteral("follow"));
    tab.resize(1000, 600);
    tab.show();
    QVERIFY(reload(&tab));
    view(&tab)->expand(row(&tab, { "P" }));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    QVERIFY(row(&tab, { "P", "E" }).isValid());

    // Saved through IOORVI, so the change is announced. The new name has to arrive without a call
    // of reload(), and P has to stay expanded.
    QVariantMap event = IOORVI::load("E");
    event.insert("name", QStringLiteral("Launch"));
    QVERIFY(IOORVI::save(event, IOORVI::Tell::Caller).value("ok").toBool());
    QTRY_COMPARE(row(&tab, { "P", "E" }).data().toString(), QStringLiteral("Launch"));
    QVERIFY(view(&tab)->isExpanded(row(&tab, { "P" })));

    auto *preview = tab.findChild<DOCUMENT_PREVIEW_WIDGET *>();
    QVERIFY(preview);
    makeCurrent(&tab, row(&tab, { "R" }));
    // Only visible labels count, because a label that is hidden could still hold the text of a row
    // shown earlier.
    const auto showsRest = [preview] {
        for (const QLabel *label : preview->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().contains(QLatin1String("Rest")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY(showsRest());
    // The removal needs the current revision, so R is read just before. An empty result means that
    // it succeeded.
    QVERIFY(IOORVI::remove("R", m_db.read("R").value("_rev").toByteArray(), false, IOORVI::Tell::Caller)
                .isEmpty());
    QTRY_VERIFY(!row(&tab, { "R" }).isValid());
    // R was the current row. With its document gone there is nothing left to preview, so the
    // preview must not stay visible.
    QVERIFY(!preview->isVisible());

    QVERIFY(m_db.remove("N"));
    view(&tab)->expand(row(&tab, { "P", "Q" }));
    QVERIFY(TreeTest::settle(tab.treeModel()));
    // The index is taken while Q still exists. Its removal below goes past IOORVI, so the tab is
    // not told, and the row remains until slotEdit() tries to open it.
    const QModelIndex stale = row(&tab, { "P", "Q" });
    QVERIFY(m_db.remove("Q"));
    tab.slotEdit(stale);
    bool told = false;
    for (const DialogAnswerer::Question &question : DialogAnswerer::questions())
        told = told || question.initial.toString() == QStringLiteral("This document was deleted.");
    QVERIFY(told);
    QTRY_VERIFY(!row(&tab, { "P", "Q" }).isValid());
    QVERIFY(row(&tab, { "P", "E" }).isValid());
    // An editor that exists but is hidden is accepted. A visible one would mean that the deleted
    // document was opened after all.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<DOCUMENT *>(window) || !window->isVisible());
}
