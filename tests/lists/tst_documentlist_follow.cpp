#include "listfixture.h"
#include "store/ioorvi.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ListTest;

// A list follows what other windows write: a document of its doctype saved
// anywhere shows its new state, a removed one leaves at once, and in filter
// mode only the ids of the filter count.
class tst_DocumentListFollow : public QObject
{
    Q_OBJECT

    ListDb db;

    static QVariantMap renamed(const QByteArray &id, const QString &surname)
    {
        QVariantMap person = IOORVI::load(id);
        person.insert(QStringLiteral("surname"), surname);
        return person;
    }

    // Whether the announcements made so far started a fill: they arrive
    // with the next events, and a fill once started waits for the server.
    static bool reloadStarted(DOCUMENTLIST *list, const QSignalSpy &reloaded)
    {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        return list->isFilling() || reloaded.count() > 0;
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
        db.create("follow");
    }

    void cleanup() { db.drop(); }

    void showsWhatOtherWindowsWrote_data()
    {
        QTest::addColumn<bool>("filtering");
        QTest::newRow("plain list") << false;
        QTest::newRow("filter mode") << true;
    }
    void showsWhatOtherWindowsWrote()
    {
        QFETCH(bool, filtering);
        db.putPerson("p1", "Ada", "Avery");
        db.putPerson("p2", "Bob", "Brook");
        db.putPerson("p3", "Cyd", "Outside");
        TestPersonList list(nullptr);
        if (filtering)
            list.setFilter({ "p1", "p2" });
        QVERIFY(fill(&list));
        QVERIFY(column(&list, TestPersonList::ColumnSurname).contains("Brook"));
        QCOMPARE(column(&list, TestPersonList::ColumnSurname).contains("Outside"), !filtering);

        QVERIFY(IOORVI::save(renamed("p1", "Ashby"), IOORVI::Tell::Caller).value("ok").toBool());
        QTRY_VERIFY(column(&list, TestPersonList::ColumnSurname).contains("Ashby"));
        QVERIFY(!column(&list, TestPersonList::ColumnSurname).contains("Avery"));

        // p2 in the preview: it goes with its row.
        list.show();
        QAbstractItemModel *rows = list.treeView()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row, 0).data(Qt::UserRole).toByteArray() == "p2")
                list.treeView()->setCurrentIndex(rows->index(row, 0));
        }
        QTRY_VERIFY(list.previewWidget()->isVisible());
        const QByteArray rev = db.read("p2").value("_rev").toByteArray();
        QVERIFY(IOORVI::remove("p2", rev, false, IOORVI::Tell::Caller).isEmpty());
        QTRY_VERIFY(!ids(&list).contains("p2"));
        QVERIFY(!list.previewWidget()->isVisible());
        QCOMPARE(list.filter().contains(QVariant(QByteArray("p2"))), false);

        // A document outside the filter, or of another doctype, does not
        // reload the list.
        QSignalSpy reloaded(&list, &DOCUMENTLIST::sigReloaded);
        QVERIFY(IOORVI::save({ { "doctype", "note" }, { "name", "Elsewhere" } }, IOORVI::Tell::Caller)
                    .value("ok")
                    .toBool());
        if (filtering) {
            QVERIFY(IOORVI::save(renamed("p3", "Still outside"), IOORVI::Tell::Caller).value("ok").toBool());
            QVERIFY(!reloadStarted(&list, reloaded));
            QCOMPARE(column(&list, TestPersonList::ColumnSurname), QStringList { "Ashby" });
        } else {
            QVERIFY(!reloadStarted(&list, reloaded));
            QVERIFY(IOORVI::save({ { "doctype", "person" }, { "surname", "Newcomer" } }, IOORVI::Tell::Caller)
                        .value("ok")
                        .toBool());
            QTRY_VERIFY(column(&list, TestPersonList::ColumnSurname).contains("Newcomer"));
        }
    }
};

QTEST_MAIN(tst_DocumentListFollow)
#include "tst_documentlist_follow.moc"
