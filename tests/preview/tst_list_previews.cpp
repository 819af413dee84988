#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist_company.h"
#include "lists/documentlist_person.h"
#include "lists/documentlist_recent.h"
#include "lists/documentlist_search.h"
#include "lists/documentlist_tree.h"
#include "lists/documentlist_zone.h"
#include "preview/document_preview.h"
#include "preview/document_preview_company.h"
#include "preview/document_preview_person.h"
#include "preview/document_preview_widget.h"
#include "previewfixture.h"
#include "standin.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

// The previews that the list framework makes, and how a list feeds and
// discards its preview.
class tst_ListPreviews : public QObject
{
    Q_OBJECT

    PreviewDb db;
    // Parent of the list under test. The next makeList() replaces it, which deletes the list made
    // before.
    std::unique_ptr<QWidget> place;

    // Whether the widget shows nothing but its background.
    static bool blank(QWidget *widget)
    {
        // grab() paints the widget into a pixmap, so what is compared is what a user would see.
        // One pixel that differs from the top left corner is enough to say no.
        const QImage image = widget->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return false;
            }
        }
        return true;
    }

    template <typename List> List *makeList()
    {
        place = std::make_unique<QWidget>();
        auto *list = new List(place.get(), false);
        settle();
        return list;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
        registerTestPersonList();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("listpreviews");
    }

    void cleanup()
    {
        place.reset();
        db.drop();
    }

    void listsMakeTheirPreviews()
    {
        // Each makeList() destroys the list before it, so a preview is checked within its own
        // statement and no pointer is kept.
        QVERIFY(qobject_cast<DOCUMENT_PREVIEW *>(makeList<TestPersonList>()->previewWidget()));
        QVERIFY(qobject_cast<DOCUMENT_PREVIEW_WIDGET *>(makeList<DOCUMENTLIST_TREE>()->previewWidget()));
        QVERIFY(qobject_cast<DOCUMENT_PREVIEW_WIDGET *>(makeList<DOCUMENTLIST_RECENT>()->previewWidget()));
        // The lists by type show the preview of their doctype; zones have none.
        QVERIFY(qobject_cast<DOCUMENT_PREVIEW_PERSON *>(makeList<DOCUMENTLIST_PERSON>()->previewWidget()));
        QVERIFY(qobject_cast<DOCUMENT_PREVIEW_COMPANY *>(makeList<DOCUMENTLIST_COMPANY>()->previewWidget()));
        QVERIFY(!makeList<DOCUMENTLIST_ZONE>()->previewWidget());
        // The search list holds its switcher itself, shown from the start.
        auto *search = makeList<DOCUMENTLIST_SEARCH>();
        auto *switcher = search->findChild<DOCUMENT_PREVIEW_WIDGET *>();
        QVERIFY(switcher);
        QVERIFY(visible(switcher));
    }

    void currentRowIsPreviewed()
    {
        db.putPerson("p1", "Jan", "Novak");
        auto *list = makeList<TestPersonList>();
        QVERIFY(ListTest::fill(list));
        auto *preview = qobject_cast<DOCUMENT_PREVIEW *>(list->previewWidget());
        // Filling the list alone must not bring up the preview; it appears with the first current
        // row.
        QVERIFY(!visible(preview));
        const QList<QByteArray> ids = ListTest::ids(list);
        const int row = ids.indexOf("p1");
        // indexOf() gives -1 for a missing id, and row -1 would yield an invalid index that
        // selects nothing.
        QVERIFY(row >= 0);
        list->treeView()->setCurrentIndex(list->treeView()->model()->index(row, 0));
        QVERIFY(visible(preview));
        // The preview is visible at once, but its document may come later, hence the retrying
        // comparison.
        QTRY_COMPARE(preview->shownDocument().value("surname").toString(), QString("Novak"));
    }

    // Neither the words of the form nor a half-filled form are seen: a
    // preview shows nothing until its values are there, before its first
    // document and while a later one waits for a linked document.
    void previewShowsNothingUntilItsValuesAreThere()
    {
        db.put("e1", "event", { { "name", "Meeting" } });
        db.put("e2", "event", { { "name", "Review" } });
        db.putPerson("p1", "Jan", "Novak");
        db.putPerson("p2", "Eva", "Svoboda");
        db.linkDocs("p1", "person", "e1", "event");
        db.linkDocs("p2", "person", "e2", "event");
        StandIn standIn;
        db.routeThrough(standIn);
        auto *list = makeList<DOCUMENTLIST_PERSON>();
        (new QVBoxLayout(place.get()))->addWidget(list);
        place->resize(1000, 600);
        place->show();
        QVERIFY(QTest::qWaitForWindowExposed(place.get()));
        QVERIFY(ListTest::fill(list));
        auto *preview = qobject_cast<DOCUMENT_PREVIEW *>(list->previewWidget());
        auto *name = preview->findChild<QLabel *>("f_name");

        // Blank while a linked event is read; the checks run in the wait.
        QList<bool> blankWhileWaiting;
        // Holds back only the reads of the two events and lets the rest through without delay. The
        // check is set for 100 ms and the answer for 400 ms, so the picture is taken while the
        // preview still waits.
        standIn.setForwardDelay([&](const StandIn::Logged &request) {
            if (!request.path.endsWith("/e1") && !request.path.endsWith("/e2"))
                return 0;
            QTimer::singleShot(100, [&] { blankWhileWaiting.append(blank(preview)); });
            return 400;
        });

        const QList<QByteArray> ids = ListTest::ids(list);
        list->treeView()->setCurrentIndex(list->treeView()->model()->index(ids.indexOf("p1"), 0));
        QVERIFY(visible(preview));
        // Visible yet blank: the widget has its place in the window before any value is in it.
        QVERIFY(blank(preview));
        QTRY_COMPARE(shownText(name), QString("Jan Novak"));
        QTRY_VERIFY(!preview->isBusy());
        // One entry means that e1 was read once and the check ran once; true means that the
        // preview was blank then.
        QCOMPARE(blankWhileWaiting, QList<bool> { true });
        QVERIFY(!blank(preview));

        // The second choice is the harder case, as the form already holds the values of p1. They
        // must not be seen while e2 is read, so the second entry has to be true as well.
        list->treeView()->setCurrentIndex(list->treeView()->model()->index(ids.indexOf("p2"), 0));
        QTRY_COMPARE(blankWhileWaiting.size(), 2);
        QVERIFY(blankWhileWaiting.at(1));
        QTRY_VERIFY(!preview->isBusy());
        QCOMPARE(shownText(name), QString("Eva Svoboda"));
        QVERIFY(!blank(preview));
    }

    void listDiscardedWhileItsPreviewWaits()
    {
        db.putPerson("p1", "Jan", "Novak");
        StandIn standIn;
        db.routeThrough(standIn);
        QPointer<TestPersonList> list = makeList<TestPersonList>();
        // Both are QPointers because stopping the list ends with both objects deleted, though
        // place still stands.
        QPointer<DOCUMENT_PREVIEW_abstract> preview = list->previewWidget();
        standIn.setForwardDelay([&](const StandIn::Logged &request) {
            if (!request.path.endsWith("/p1"))
                return 0;
            // Stops the list from the event loop of the preview's own wait: the timer is due at
            // once, the answer only after 300 ms. The preview therefore has to outlive the list's
            // stop until its slotLoad() has returned.
            QTimer::singleShot(0, [&] { list->stop(); });
            return 300;
        });
        preview->slotLoad("p1", QByteArray());
        QTRY_VERIFY(list.isNull());
        QTRY_VERIFY(preview.isNull());
    }
};

QTEST_MAIN(tst_ListPreviews)
#include "tst_list_previews.moc"
