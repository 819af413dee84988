/*
 * Exercises the list widget on a small person list, from its object names and menus to filter
 * sets, drops, pastes, searching and the server it reads. makeList() puts a new list into the
 * widget held by place, which owns it, and init() and cleanup() give each case its own database.
 * Cases that need rows put persons first and then call fill(); others look at the list before it
 * has loaded. Parts of a list, such as its model, are ready only after the event loop has run,
 * which is why many checks retry. The database also holds a person "me" that the cases did not put
 * there.
 */
#include "database/msettings.h"
#include "listfixture.h"
#include "lists/documentlist_model.h"
#include "lists/mproxymodel.h"
#include "standin.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace ListTest;

// The list widget: names, actions of the modes, find, the filter
// operations, drops and pastes, and the connection override.
class tst_DocumentList : public QObject
{
    Q_OBJECT

    ListDb db;
    // Owner of the list made last. Resetting it deletes the list too, and the list stores its
    // splitter and header state on the way.
    std::unique_ptr<QWidget> place;

    // The list returned lives until the next makeList() or place.reset(), so older pointers must
    // not be used after either. The parent's name goes into the list's own: "f_persons" gives
    // "documentlist_f_persons_person".
    TestPersonList *makeList(bool chooser = false)
    {
        place = std::make_unique<QWidget>();
        place->setObjectName("f_persons");
        return new TestPersonList(place.get(), chooser);
    }

    static QStringList menu(DOCUMENTLIST *list)
    {
        QStringList texts;
        for (QAction *action : list->treeView()->actions())
            texts.append(action->text());
        return texts;
    }

    static QString button(DOCUMENTLIST *list, const char *name)
    {
        return list->findChild<QToolButton *>(name)->defaultAction()->text();
    }

    // The format is built from the doctype, so "person" gives "app-orvi/personid". The caller owns
    // the data returned.
    static QMimeData *drag(const QList<QByteArray> &items, const QString &doctype = "person")
    {
        auto *data = new QMimeData;
        data->setData("app-orvi/" + doctype + "id", DOCUMENTLIST_MODEL::dragPayload(items));
        return data;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        registerTestPersonList();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("list");
    }

    void cleanup()
    {
        // The list goes first, as it must not outlive the database it reads.
        place.reset();
        db.drop();
    }

    void namesFollowPlaceAndDoctype()
    {
        TestPersonList *list = makeList();
        // The name is set some time after the constructor has returned; the checks that follow
        // rely on this wait.
        QTRY_COMPARE(list->objectName(), QString("documentlist_f_persons_person"));
        QCOMPARE(list->treeView()->objectName(), QString("f_treeview_f_persons_person"));
        QCOMPARE(list->listModel()->mimeTypes(), QStringList("app-orvi/personid"));
        QCOMPARE(list->treeView()->model(), static_cast<QAbstractItemModel *>(list->proxyModel()));
        QCOMPARE(list->title(), QString("Persons"));
        // Creating a list does not read it; that takes a fill or a change of the filter.
        QVERIFY(!list->isLoaded());

        // Splitter and header are kept under the list's names.
        place.reset();
        // These keys can be checked only after place.reset(), since deleting the list is what
        // writes them.
        MSettings *settings = MSettings::instance();
        QVERIFY(settings->contains("documentlist_f_persons_person_splitterState"));
        QVERIFY(settings->contains("f_treeview_f_persons_person/header"));
    }

    void actionsOfTheModes()
    {
        TestPersonList *list = makeList();
        QCOMPARE(menu(list),
            (QStringList { "Add new item", "Modify item", "Delete item", "Reload list", "Export data",
                "Export document to file", "Copy", "Paste", "Print documents", "Save documents" }));
        QCOMPARE(button(list, "f_add"), QString("Add new item"));
        QCOMPARE(button(list, "f_del"), QString("Delete item"));
        QVERIFY(!list->findChild<QWidget *>("f_button_widget")->isHidden());

        // Any filter operation puts the filter actions on the buttons and at
        // the end of the menu; the shortcuts stay with the document actions.
        list->addToFilter(QByteArray("x"));
        QVERIFY(list->isFiltering());
        QCOMPARE(button(list, "f_add"), QString("Add existing item"));
        QCOMPARE(button(list, "f_del"), QString("Remove from list"));
        // The first ten entries are the document actions, so mid(10) is exactly what the filter
        // mode adds.
        QCOMPARE(menu(list).mid(10), (QStringList { "Add existing item", "Remove from list" }));
        list->clearFilter();
        // clearFilter() empties the set but stays in filter mode: 10 document actions and 2 filter
        // actions remain, with "Delete item" still third.
        QCOMPARE(menu(list).size(), 12);
        QCOMPARE(menu(list).at(2), QString("Delete item"));

        // This deletes the first list along with its parent, so only picker may be used from here
        // on.
        TestPersonList *picker = makeList(true);
        QCOMPARE(menu(picker),
            (QStringList { "Reload list", "Copy", "Paste", "Print documents", "Save documents" }));
        QVERIFY(picker->findChild<QWidget *>("f_button_widget")->isHidden());
        // A filter adds no actions to a chooser, whose menu keeps its five entries.
        picker->setFilter({ "a" });
        QCOMPARE(menu(picker).size(), 5);
    }

    void filterKeepsEachIdOnce()
    {
        TestPersonList *list = makeList();
        // The second "a" is dropped and the first keeps its place: a, b, a becomes a, b. Adding
        // "b" again below changes nothing either.
        list->setFilter({ "a", "b", "a" });
        QCOMPARE(list->filter(), (QVariantList { "a", "b" }));
        list->addToFilter(QByteArray("b"));
        QCOMPARE(list->filter(), (QVariantList { "a", "b" }));
        list->removeFromFilter(QByteArray("a"));
        QCOMPARE(list->filter(), QVariantList { "b" });
        // Leaving filter mode also forgets the set, and the menu goes back from 12 entries to 10.
        list->setFiltering(false);
        QVERIFY(!list->isFiltering());
        QVERIFY(list->filter().isEmpty());
        QCOMPARE(button(list, "f_add"), QString("Add new item"));
        QCOMPARE(menu(list).size(), 10);
    }

    void dropInFilterMode_data()
    {
        QTest::addColumn<bool>("filtering");
        QTest::addColumn<QVariantList>("filter");
        // p0 is in the set beforehand and the drop brings p1, so two ids are expected; the plain
        // list must take nothing.
        QTest::newRow("filter mode") << true << QVariantList { "p0", "p1" };
        QTest::newRow("plain list") << false << QVariantList {};
    }
    void dropInFilterMode()
    {
        QFETCH(bool, filtering);
        QFETCH(QVariantList, filter);
        db.putPerson("p1", "Ada", "Lovelace");
        TestPersonList *list = makeList();
        if (filtering)
            list->setFilter({ "p0" });
        // The drop goes through the model, which may not exist yet when the constructor returns.
        QTRY_VERIFY(list->listModel());
        // The reload that a drop starts can end before or after dropMimeData() returns. The spy is
        // therefore connected first, and the check below accepts a signal already counted or waits
        // for one.
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        // One id twice, an empty and a broken item, and an entry of another doctype.
        std::unique_ptr<QMimeData> data(drag({ DOCUMENTLIST_MODEL::dragItem("p1"), QByteArray(), "not json",
            DOCUMENTLIST_MODEL::dragItem("p1") }));
        // The company entry travels in the same drag under its own format. A person list has to
        // ignore it, so c1 must not turn up in the filter.
        data->setData(
            "app-orvi/companyid", DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("c1") }));
        list->treeView()->model()->dropMimeData(data.get(), Qt::CopyAction, 0, 0, QModelIndex());
        QCOMPARE(list->filter(), filter);
        // In filter mode the drop alone loads the list; a plain list stays unread.
        QCOMPARE(list->isLoaded(), filtering);
        if (filtering) {
            QVERIFY(reloaded.count() == 1 || reloaded.wait(20000));
            // p0 is in the filter but has no document, so only p1 gives a row.
            QCOMPARE(ids(list), QList<QByteArray> { "p1" });
        }
    }

    void copyAndPasteAddToTheSet()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        db.putPerson("p2", "Bob", "Builder");
        TestPersonList *source = makeList();
        QVERIFY(fill(source));
        source->treeView()->selectAll();
        source->slotCopy();
        QVERIFY(QApplication::clipboard()->mimeData()->hasFormat("app-orvi/personid"));

        // Made without makeList(), because that would delete the source list.
        TestPersonList target(nullptr);
        // Even an empty set switches to filter mode, and without that the paste would be ignored,
        // as the plain list further down shows.
        target.setFilter({});
        QTRY_VERIFY(target.listModel());
        target.slotPaste();
        QList<QByteArray> added;
        for (const QVariant &id : target.filter())
            added.append(id.toByteArray());
        std::sort(added.begin(), added.end());
        // selectAll() also took the row of "me", hence three ids for two persons put.
        QCOMPARE(added, (QList<QByteArray> { "me", "p1", "p2" }));

        // A paste outside filter mode changes nothing.
        TestPersonList plain(nullptr);
        QTRY_VERIFY(plain.listModel());
        plain.slotPaste();
        QVERIFY(plain.filter().isEmpty());
        QVERIFY(!plain.isLoaded());
    }

    void removeFromListLeavesTheDocuments()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        db.putPerson("p2", "Bob", "Builder");
        TestPersonList *list = makeList();
        list->setFilter({ "p1", "p2" });
        QVERIFY(fill(list));
        QCOMPARE(ids(list).size(), 2);
        // The row is looked up by id, since rows need not stand in the order in which the persons
        // were put.
        const int row = ids(list).indexOf("p1");
        list->treeView()->selectionModel()->select(list->treeView()->model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        // Takes the selected row's id out of the filter and reloads the list. Only the set
        // changes: the document p1 must still be in the database afterwards.
        list->slotDelId();
        QVERIFY(reloaded.wait(20000));
        QCOMPARE(list->filter(), QVariantList { "p2" });
        QCOMPARE(ids(list), QList<QByteArray> { "p2" });
        QVERIFY(db.exists("p1"));
    }

    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        // "smi" finds Smith by surname and Zed by the first name Smilla. The expected texts are
        // surnames because visible() reads column 0.
        QTest::newRow("any case, any column") << "smi" << QStringList { "Smith", "Zed" };
        // The expression is matched against the start of a cell and ignores case, so "^l" finds
        // Lovelace but not Myself, which has its "l" inside.
        QTest::newRow("anchored") << "^l" << QStringList { "Lovelace" };
        // An expression that cannot be parsed hides all rows instead of showing them.
        QTest::newRow("invalid expression") << "(" << QStringList {};
        QTest::newRow("empty") << "" << QStringList { "Lovelace", "Myself", "Smith", "Zed" };
    }
    void find()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        db.putPerson("p1", "Ada", "Lovelace");
        db.putPerson("p2", "John", "Smith");
        db.putPerson("p3", "Smilla", "Zed");
        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        // Searching hides rows in the view and leaves them in the model, so each row has to be
        // asked whether it is hidden.
        auto visible = [list] {
            QStringList rows;
            for (int row = 0; row < list->treeView()->model()->rowCount(); ++row) {
                if (!list->treeView()->isRowHidden(row, QModelIndex()))
                    rows.append(list->treeView()->model()->index(row, 0).data().toString());
            }
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        auto *findText = list->findChild<QLineEdit *>("f_findtext");
        // No name contains an "x", so all rows vanish first. The empty text then has to bring them
        // back and cannot pass on the untouched list.
        findText->setText("x");
        QTRY_COMPARE(visible(), QStringList {});
        findText->setText(text);
        QTRY_COMPARE(visible(), shown);
    }

    void chooserPicksByDoubleClick()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        TestPersonList *list = makeList(true);
        QVERIFY(fill(list));
        QSignalSpy picked(list, &DOCUMENTLIST::choosedId);
        // Column 1 is clicked, so the id has to be found through the row and not read from the
        // clicked cell.
        const QModelIndex index = list->treeView()->model()->index(ids(list).indexOf("p1"), 1);
        emit list->treeView()->doubleClicked(index);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.first().first().toByteArray(), QByteArray("p1"));
        QVERIFY(QApplication::topLevelWidgets().size() <= 2); // no editor window
    }

    // A list reading another server sends only the credentials given for
    // it, never the working database's.
    void overrideCarriesOnlyItsOwnCredentials_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("none given") << QString() << QByteArray();
        // Basic authorization is the Base64 form of "user:password", here of "other:pw".
        QTest::newRow("its own") << "other" << QByteArray("Basic " + QByteArray("other:pw").toBase64());
    }
    void overrideCarriesOnlyItsOwnCredentials()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, authorization);
        StandIn working;
        working.enqueue(StandIn::json(200, "{\"rows\":[]}"));
        // The working database gets a user and password of its own, so that a leak into the other
        // server's request would show in the header compared below.
        TestSupport::configureWorkingDatabase("127.0.0.1", working.port(), db.name);
        MSettings::instance()->setValue("db/user", "worker");
        MSettings::instance()->setValue("db/password", "secret");
        StandIn other;
        other.enqueue(StandIn::json(
            200, "{\"rows\":[{\"id\":\"x1\",\"key\":[\"x1\",0],\"value\":{\"surname\":\"Elsewhere\"}}]}"));

        TestPersonList *list = makeList();
        // The override has to be complete before fill() sends the request. Both servers run on
        // this machine and differ by port.
        list->hostname = "localhost";
        list->dbname = "elsewhere";
        list->port = other.port();
        list->user = user;
        // Without a user the password stays null too, and the request must then carry no
        // Authorization header at all.
        list->password = user.isEmpty() ? QString() : QString("pw");
        QVERIFY(fill(list));
        QCOMPARE(column(list, TestPersonList::ColumnSurname), QStringList { "Elsewhere" });
        QCOMPARE(other.count(), 1);
        QVERIFY(other.log().first().path.startsWith("/elsewhere/"));
        QCOMPARE(other.log().first().header("Authorization"), authorization);
        // The working server was asked as well and did get its credentials, so a missing header at
        // the other one does not come from credentials that were never set.
        QVERIFY(!working.log().isEmpty());
        QVERIFY(working.log().first().header("Authorization").startsWith("Basic "));
    }

    // Nothing remembered: the preview pane gets about a third of the list
    // when the list first shows, and the columns the width of what they
    // show in what is left. What the user left comes back instead.
    void firstShowGivesNamesAndPreviewTheirRoom()
    {
        db.putPerson("p1", "Anna-Marie Eleonora", "Novakova-Svobodova-Dvorakova");
        db.putPerson("p2", "Jo", "Li");
        // Runs twice in this case: each call makes a new list with the same names in a parent of
        // the same size, so the second finds what the first one stored.
        auto show = [this] {
            TestPersonList *list = makeList();
            (new QVBoxLayout(place.get()))->addWidget(list);
            place->resize(1200, 600);
            place->show();
            return list;
        };
        TestPersonList *list = show();
        QVERIFY(QTest::qWaitForWindowExposed(place.get()));
        QVERIFY(fill(list));
        auto *splitter = list->findChild<QSplitter *>("f_splitter");
        // The sum of both panes leaves out the splitter's handle, which belongs to neither.
        const int total = splitter->sizes().at(0) + splitter->sizes().at(1);
        // One pixel of tolerance covers rounding: of 1190 pixels a third is 396, and 395 to 397
        // pass.
        QTRY_VERIFY(qAbs(splitter->sizes().at(0) - total / 3) <= 1);
        MTreeView *view = list->treeView();
        // sizeHintForColumn() is public in QAbstractItemView but protected in QTreeView, so it is
        // called through the base class.
        const QAbstractItemView *cells = view;
        QTRY_VERIFY(view->header()->sectionSize(0) >= cells->sizeHintForColumn(0));
        QVERIFY(view->header()->sectionSize(1) >= cells->sizeHintForColumn(1));
        // The columns together fill the viewport exactly, with no gap and no horizontal scrolling.
        QCOMPARE(view->header()->length(), view->viewport()->width());

        // Sizes that the automatic layout would hardly choose, so finding them again means they
        // were remembered. They are stored by the place.reset() that follows.
        view->header()->resizeSection(0, 70);
        splitter->setSizes({ 150, total - 150 });
        place.reset();
        list = show();
        QVERIFY(QTest::qWaitForWindowExposed(place.get()));
        QVERIFY(fill(list));
        splitter = list->findChild<QSplitter *>("f_splitter");
        QTRY_COMPARE(splitter->sizes().at(0), 150);
        // Lets work that is still queued run, so that a late automatic layout would overwrite the
        // sizes before they are compared once more.
        QCoreApplication::processEvents();
        QCOMPARE(list->treeView()->header()->sectionSize(0), 70);
        QCOMPARE(splitter->sizes().at(0), 150);
    }
};

QTEST_MAIN(tst_DocumentList)
#include "tst_documentlist.moc"
