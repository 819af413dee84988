/*
 * Selects rows in a person list, calls its slotDel() and compares afterwards what the database
 * still holds with what the list still shows. A dialog stands between the call and the deleting,
 * so each test sets its answer with DialogAnswerer before slotDel(). ProgressWatch and the message
 * log must also exist before the call, as they catch only what happens while they live. init() and
 * cleanup() give every data row a database of its own.
 */
#include "database/message.h"
#include "database/request.h"
#include "listfixture.h"
#include "standin.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QScopedPointer>
#include <QtTest>

#include <memory>

using namespace ListTest;

namespace {

// Records the texts of every progress bar that is shown while it watches.
class ProgressWatch : public QObject
{
public:
    QStringList texts;
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *bar = qobject_cast<QProgressBar *>(watched);
        // A bar may be shown again after being hidden; connecting it a second time would record
        // each of its texts twice.
        if (bar && event->type() == QEvent::Show && !m_bars.contains(bar)) {
            m_bars.append(bar);
            // The text is read at each change of value, so a bar that is shown but does not
            // advance records nothing.
            QObject::connect(
                bar, &QProgressBar::valueChanged, this, [this, bar] { texts.append(bar->text()); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QProgressBar *> m_bars;
};

} // namespace

// "Delete item": the documents are removed with their current revision,
// and only the rows whose documents are gone leave the list.
class tst_DocumentListDelete : public QObject
{
    Q_OBJECT

    ListDb db;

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
        db.create("delete");
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void deletesWhatIsGoneAndKeepsWhatWasRefused_data()
    {
        QTest::addColumn<bool>("filtering");
        QTest::newRow("plain list") << false;
        QTest::newRow("filter mode") << true;
    }
    void deletesWhatIsGoneAndKeepsWhatWasRefused()
    {
        QFETCH(bool, filtering);
        // A validation function of the database refuses to delete "Kept".
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        // The function looks only at writes with _deleted set over a stored revision, so
        // putPerson() can still create p2 afterwards while its deletion is refused.
        QVERIFY(admin
                    ->put({ { "_id", "_design/guard" },
                        { "validate_doc_update",
                            "function(newDoc, oldDoc) { if (newDoc._deleted && oldDoc && oldDoc.surname === "
                            "'Kept') { throw({forbidden: 'This person stays'}); } }" } })
                    .value("ok")
                    .toBool());
        db.putPerson("p1", "Ada", "Stale");
        db.putPerson("p2", "Bob", "Kept");
        db.putPerson("p3", "Cyd", "Missing");
        db.putPerson("p4", "Dan", "Unselected");

        TestPersonList list(nullptr);
        if (filtering)
            list.setFilter({ "p1", "p2", "p3", "p4" });
        QVERIFY(fill(&list));

        // p1: the document cache holds an older revision than the server.
        const QVariantMap old = db.read("p1");
        // This write gives p1 a newer revision. CouchDB answers a delete sent with the cached,
        // older one with a conflict, so p1 can go only if the delete uses the current revision.
        db.putPerson("p1", "Ada", "Stale");
        REQUEST::documentCache.insert("p1", old);
        // p3: gone before the delete.
        admin->remove("p3", db.read("p3").value("_rev").toByteArray());

        list.treeView()->sortByColumn(TestPersonList::ColumnSurname, Qt::AscendingOrder);
        QItemSelectionModel *selection = list.treeView()->selectionModel();
        for (const QByteArray &id : { QByteArray("p1"), QByteArray("p2"), QByteArray("p3") }) {
            // The position of an id in ids() is also its row in the view's model.
            selection->select(list.treeView()->model()->index(ids(&list).indexOf(id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        DialogAnswerer::answerDialog([](QDialog *dialog) { dialog->accept(); });
        ProgressWatch progress;
        TestSupport::MessageLog messages;

        list.slotDel();

        // The count goes through all three selected documents: neither the refusal of p2 nor the
        // absence of p3 stops it or leaves out a step.
        QCOMPARE(progress.texts, (QStringList { "1/3", "2/3", "3/3" }));
        QVERIFY(!db.exists("p1"));
        QVERIFY(db.exists("p2"));
        // p1 was deleted and p3 was gone already, so both rows leave. p2 stays because it is still
        // on the server, p4 because it was not selected. Only the plain list also shows "me", the
        // row of the user's own person.
        QList<QByteArray> left = ids(&list);
        std::sort(left.begin(), left.end());
        QCOMPARE(
            left, filtering ? (QList<QByteArray> { "p2", "p4" }) : (QList<QByteArray> { "me", "p2", "p4" }));
        const QStringList deleteMessages = messages.titles().filter("Delete item");
        // One message covers the whole run; it names the refused p2 but not p1, whose deletion
        // worked.
        QCOMPARE(deleteMessages.size(), 1);
        QVERIFY2(messages.allText().contains("Kept"), qPrintable(messages.allText()));
        QVERIFY(!messages.allText().contains("Stale"));
        // The ids of both vanished documents leave the filter together with their rows.
        if (filtering)
            QCOMPARE(list.filter(), (QVariantList { "p2", "p4" }));
    }

    // A DELETE whose answer never came: the row stays while the document is
    // on the server, and leaves once the server shows it gone.
    void unansweredDeleteKeepsTheRowOfADocumentStillThere_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("gone");
        QTest::newRow("closed before the server took it") << int(StandIn::Fault::CloseBefore) << false;
        QTest::newRow("closed after the server took it") << int(StandIn::Fault::CloseAfter) << true;
    }
    void unansweredDeleteKeepsTheRowOfADocumentStillThere()
    {
        QFETCH(int, fault);
        QFETCH(bool, gone);
        db.putPerson("p1", "Ada", "Lovelace");
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        StandIn standIn;
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        standIn.forwardTo(server.host, server.port);
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), db.name);

        list.treeView()->selectionModel()->select(
            list.treeView()->model()->index(ids(&list).indexOf("p1"), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        DialogAnswerer::answerDialog([](QDialog *dialog) { dialog->accept(); });
        TestSupport::MessageLog messages;
        standIn.setWriteFault(StandIn::Fault(fault), 1);
        list.slotDel();

        // A delete without an answer is not sent a second time.
        QCOMPARE(standIn.writes(), 1);
        QCOMPARE(db.exists("p1"), !gone);
        QCOMPARE(ids(&list).contains("p1"), !gone);
        // A lost answer alone brings no message: the user is told only when the document is still
        // there.
        QCOMPARE(messages.count(), gone ? 0 : 1);
        if (!gone)
            QVERIFY2(messages.allText().contains("Lovelace"), qPrintable(messages.allText()));
    }

    void refusedQuestionDeletesNothing()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        TestPersonList list(nullptr);
        QVERIFY(fill(&list));
        list.treeView()->selectAll();
        DialogAnswerer::answerDialog([](QDialog *dialog) { dialog->reject(); });
        list.slotDel();
        QVERIFY(db.exists("p1"));
        // selectAll() also took the user's own row, so both p1 and "me" must still be listed.
        QCOMPARE(ids(&list).size(), 2);
    }
};

QTEST_MAIN(tst_DocumentListDelete)
#include "tst_documentlist_delete.moc"
