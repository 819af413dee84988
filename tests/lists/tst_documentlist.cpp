#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "lists/documentlist_model.h"
#include "lists/mproxymodel.h"
#include "widgets/mtreeview.h"

#include "storefixture.h"
#include "testpersonlist.h"
#include "testsupport.h"

#include <QAction>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The list base over a persons-like list: names, filling from the views
// with the zone test and linked names.
class TestDocumentList : public QObject
{
    Q_OBJECT

    StoreDb db;
    std::unique_ptr<QWidget> place;

    QVariantMap person(const QString &first, const QString &last, const QStringList &zones = {})
    {
        QVariantMap fields{{"firstname", first}, {"surname", last}};
        if (!zones.isEmpty())
            fields.insert("zone", zones);
        return fields;
    }

    // A list under a parent widget named as a form field would be.
    TestPersonList *makeList(bool chooser = false)
    {
        place = std::make_unique<QWidget>();
        place->setObjectName("f_persons");
        auto *list = new TestPersonList(place.get(), chooser);
        return list;
    }

    static bool fill(DOCUMENTLIST *list)
    {
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        list->reload();
        return reloaded.count() > 0 || reloaded.wait(20000);
    }

    static QStringList column(DOCUMENTLIST *list, int column)
    {
        QStringList texts;
        QAbstractItemModel *proxy = list->treeView()->model();
        for (int row = 0; row < proxy->rowCount(); ++row)
            texts.append(proxy->index(row, column).data().toString());
        return texts;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        orvi::zonesCache = new ZONES_CACHE(this);
        orvi::userCache = new USER_CACHE(this);
        registerTestPersonList();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("lists");
        // The user "me" is granted zone z1 only.
        db.put("z1", "zone", {{"name", "One"}});
        db.put("z2", "zone", {{"name", "Two"}});
        db.put("me", "person", person("Me", "Myself"));
        db.put("u1", "user", {{"login", "me"}, {"person", "me"}, {"zone", QStringList{"z1"}}});
        MSettings::instance()->setValue("db/owner", "me");
        orvi::zonesCache->reload();
        orvi::userCache->reload();
    }

    void cleanup()
    {
        place.reset();
        db.drop();
    }

    void namesFollowPlaceAndDoctype()
    {
        TestPersonList *list = makeList();
        QTRY_COMPARE(list->objectName(), QString("documentlist_f_persons_person"));
        QCOMPARE(list->treeView()->objectName(), QString("f_treeview_f_persons_person"));
        QCOMPARE(list->listModel()->mimeTypes(), QStringList("app-orvi/personid"));
        QCOMPARE(list->treeView()->model(), static_cast<QAbstractItemModel *>(list->proxyModel()));
        QVERIFY(!list->isLoaded());

        // The splitter and the header are kept under the list's names.
        delete place.release();
        MSettings *settings = MSettings::instance();
        QVERIFY(settings->contains("documentlist_f_persons_person_splitterState"));
        QVERIFY(settings->contains("f_treeview_f_persons_person/header"));
    }

    void showsGrantedRowsWithLinkedNames()
    {
        db.put("p1", "person", person("Ada", "Lovelace", {"z1"}));
        db.put("p2", "person", person("Bob", "Hidden", {"z2"}));
        db.put("p3", "person", person("Cyd", "Open"));
        db.put("c1", "company", {{"name", "Acme"}});
        db.put("c2", "company", {{"name", "Beta"}});
        db.link("l1", "p1", "person", "c1", "company");
        db.link("l2", "c2", "company", "p1", "person");
        db.link("l3", "p2", "person", "c1", "company");
        db.link("l4", "p3", "person", "c2", "company");
        db.link("l5", "p3", "person", "gone", "company");

        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        QVERIFY(list->isLoaded());
        list->treeView()->sortByColumn(TestPersonList::ColumnSurname, Qt::AscendingOrder);
        QCOMPARE(column(list, TestPersonList::ColumnSurname), (QStringList{"Lovelace", "Myself", "Open"}));
        QCOMPARE(column(list, TestPersonList::ColumnFirstname), (QStringList{"Ada", "Me", "Cyd"}));
        QCOMPARE(column(list, TestPersonList::ColumnCompanies), (QStringList{"Acme, Beta", "", "Beta"}));
        QAbstractItemModel *proxy = list->treeView()->model();
        QCOMPARE(proxy->index(0, 0).data(Qt::UserRole).toByteArray(), QByteArray("p1"));
        QCOMPARE(proxy->index(0, 0).data(Qt::UserRole).userType(), int(QMetaType::QByteArray));
    }
};

QTEST_MAIN(TestDocumentList)
#include "tst_documentlist.moc"
