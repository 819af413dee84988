#include "lists/documentlist_company.h"
#include "lists/documentlist_person.h"
#include "lists/documentlist_recent.h"
#include "lists/documentlist_zone.h"
#include "lists/documentlist_search.h"
#include "lists/documentlist_tree.h"
#include "preview/document_preview.h"
#include "preview/document_preview_company.h"
#include "preview/document_preview_person.h"
#include "preview/document_preview_widget.h"
#include "widgets/mtreeview.h"

#include "listfixture.h"
#include "previewfixture.h"
#include "standin.h"
#include "testpersonlist.h"
#include "testsupport.h"

#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

// The previews that the list framework makes, and how a list feeds and
// discards its preview.
class TestListPreviews : public QObject
{
    Q_OBJECT

    PreviewDb db;
    std::unique_ptr<QWidget> place;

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
        QVERIFY(!visible(preview));
        const QList<QByteArray> ids = ListTest::ids(list);
        const int row = ids.indexOf("p1");
        QVERIFY(row >= 0);
        list->treeView()->setCurrentIndex(list->treeView()->model()->index(row, 0));
        QVERIFY(visible(preview));
        QTRY_COMPARE(preview->shownDocument().value("surname").toString(), QString("Novak"));
    }

    void listDiscardedWhileItsPreviewWaits()
    {
        db.putPerson("p1", "Jan", "Novak");
        StandIn standIn;
        db.routeThrough(standIn);
        QPointer<TestPersonList> list = makeList<TestPersonList>();
        QPointer<DOCUMENT_PREVIEW_abstract> preview = list->previewWidget();
        standIn.setForwardDelay([&](const StandIn::Logged &request) {
            if (!request.path.endsWith("/p1"))
                return 0;
            QTimer::singleShot(0, [&] { list->stop(); });
            return 300;
        });
        preview->slotLoad("p1", QByteArray());
        QTRY_VERIFY(list.isNull());
        QTRY_VERIFY(preview.isNull());
    }
};

QTEST_MAIN(TestListPreviews)
#include "tst_list_previews.moc"
