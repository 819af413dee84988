/*
 * Drives DOCUMENTLIST_CONFLICT as a user would: conflicts are written straight into the test's
 * database, the list is reloaded, a revision row is selected and the winner action triggered. The
 * outcome is read back from the database through a separate admin request, not from the list
 * alone. Where a server answer has to go wrong, the list's requests run through a StandIn that
 * answers chosen ones itself and lets the others pass. Each test gets a fresh database from init()
 * and loses it in cleanup().
 */
#include "admin/documentlist_conflict.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "lists/documentlist_model.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

// Two live revisions of one document, written as replication leaves them.
void makeConflict(
    const StoreDb &db, const QByteArray &id, const QVariantMap &first, const QVariantMap &second)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
    QVariantList docs;
    for (QVariantMap doc : { first, second }) {
        doc.insert("_id", QString::fromUtf8(id));
        docs.append(doc);
    }
    // With new_edits false CouchDB keeps the given _rev values and does not refuse the second
    // document as a conflict, so both become live. At equal generation the higher revision id
    // wins: 1-bbb beats 1-aaa.
    admin->post(QByteArrayLiteral("_bulk_docs"), { { "docs", docs }, { "new_edits", false } });
    TestSupport::waitUntilSettled(db.name);
}

// Finds a revision in the two-level tree, documents on top and their revisions as children. It
// searches the view's own model, since select() hands the index to that view's selection model. An
// invalid index means the revision is not listed.
QModelIndex revisionRow(DOCUMENTLIST_CONFLICT &list, const QByteArray &rev)
{
    QAbstractItemModel *model = list.treeView()->model();
    for (int top = 0; top < model->rowCount(); ++top) {
        const QModelIndex document = model->index(top, 0);
        for (int r = 0; r < model->rowCount(document); ++r) {
            const QModelIndex row = model->index(r, 0, document);
            if (row.data(DOCUMENTLIST_CONFLICT::RevisionRole).toByteArray() == rev)
                return row;
        }
    }
    return QModelIndex();
}

void select(DOCUMENTLIST_CONFLICT &list, const QModelIndex &row)
{
    // Makes the row current and selects it whole in one step, replacing the earlier selection as a
    // plain click does.
    list.treeView()->selectionModel()->setCurrentIndex(
        row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Compares what the reader sees, not the markup: the label's HTML is reduced to trimmed plain
// text. A label that is not found reads as empty.
QString labelText(DOCUMENT_PREVIEW *preview, const char *name)
{
    auto *label = preview->findChild<QLabel *>(QLatin1String(name));
    return label ? QTextDocumentFragment::fromHtml(label->text()).toPlainText().trimmed() : QString();
}

bool reloaded(DOCUMENTLIST_CONFLICT &list)
{
    // wait() counts only signals that arrive while it runs, so sigReloaded has to come through the
    // event loop after reload() has returned. After ten seconds without it the result is false.
    QSignalSpy spy(&list, &DOCUMENTLIST::sigReloaded);
    list.reload();
    return spy.wait(10000);
}

} // namespace

// The list of documents in conflict and the choice of a winner.
class tst_ConflictList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
    }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("conflicts"));
    }
    void cleanup()
    {
        // A test may point these globals at caches on its own stack. They are reset here because a
        // failed check leaves the test function early, and cleanup() still runs then.
        orvi::userCache = nullptr;
        orvi::zonesCache = nullptr;
        db.drop();
    }

    void titlesARevision_data()
    {
        QTest::addColumn<QVariantMap>("revision");
        QTest::addColumn<QString>("title");
        QTest::newRow("person") << QVariantMap { { "firstname", "Ann" }, { "surname", "Lee" },
            { "doctype", "person" } }
                                << "Ann Lee";
        // The comparison is exact, so the space after "Plan" is part of the expected title.
        // Without any name the title is doctype and id, "note: c1"; a revision that was not read
        // has no doctype either, which leaves ": c1".
        QTest::newRow("name only") << QVariantMap { { "name", "Plan" }, { "doctype", "project" } } << "Plan ";
        QTest::newRow("nothing to name it by") << QVariantMap { { "doctype", "note" } } << "note: c1";
        QTest::newRow("not read") << QVariantMap {} << ": c1";
    }

    void titlesARevision()
    {
        QFETCH(QVariantMap, revision);
        QFETCH(QString, title);
        QCOMPARE(DOCUMENTLIST_CONFLICT::title(revision, "c1"), title);
    }

    void theChosenRevisionBecomesTheOnlyOne()
    {
        // The test will choose 1-aaa, the side the server ranks lower, so the result cannot come
        // from the server's own ranking.
        makeConflict(db, "c1", { { "_rev", "1-aaa" }, { "doctype", "note" }, { "name", "A" } },
            { { "_rev", "1-bbb" }, { "doctype", "note" }, { "name", "B" } });
        DOCUMENTLIST_CONFLICT list(nullptr);
        QVERIFY(reloaded(list));
        DOCUMENTLIST_MODEL *model = list.listModel();
        QCOMPARE(model->rowCount(), 1);
        const QModelIndex document = model->index(0, 0);
        QCOMPARE(document.data(Qt::EditRole).toString(), QString());
        QCOMPARE(model->rowCount(document), 2);
        // The server's winner is the last child, the only one with the mark.
        const QModelIndex winner = model->index(1, 0, document);
        QCOMPARE(winner.data(DOCUMENTLIST_CONFLICT::RevisionRole).toByteArray(), QByteArray("1-bbb"));
        QVERIFY(!model->index(1, 1, document).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(model->index(0, 1, document).data(Qt::DecorationRole).isNull());
        QCOMPARE(model->index(0, 0, document).data(Qt::EditRole).toString(), QStringLiteral("A "));

        // A document row, or nothing, is no choice.
        select(list, list.treeView()->model()->index(0, 0));
        QVERIFY(!list.winnerAction()->isEnabled());
        select(list, revisionRow(list, "1-aaa"));
        QVERIFY(list.winnerAction()->isEnabled());
        // The database is read right after this, so the action has to finish its requests before
        // trigger() returns.
        list.winnerAction()->trigger();

        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        // CouchDB adds _conflicts only while a losing revision is live; its absence shows that one
        // revision is left, and the name tells which side it came from.
        const QVariantMap stored = admin->get("c1", { { "conflicts", "true" } });
        QVERIFY(!stored.contains("_conflicts"));
        QCOMPARE(stored.value("name").toString(), QStringLiteral("A"));
        // The document has to leave the list without a reload asked for here.
        QCOMPARE(list.listModel()->rowCount(), 0);
    }

    // Nothing is deleted unless the chosen revision was read and saved.
    void deletesNothingWithoutTheChosenRevision_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("answer");
        // The first answer carries 2-xyz where 1-aaa was chosen; the second says ok but names no
        // new revision, so the save is not confirmed. Both must stop the action before any DELETE.
        QTest::newRow("another revision read") << QByteArray(
            "GET") << QByteArray("{\"_id\":\"c1\",\"_rev\":\"2-xyz\",\"doctype\":\"note\",\"name\":\"X\"}");
        QTest::newRow("save without rev") << QByteArray("PUT") << QByteArray("{\"ok\":true}");
    }

    void deletesNothingWithoutTheChosenRevision()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, answer);
        makeConflict(db, "c1", { { "_rev", "1-aaa" }, { "doctype", "note" }, { "name", "A" } },
            { { "_rev", "1-bbb" }, { "doctype", "note" }, { "name", "B" } });
        StandIn standIn;
        // Routed before the list is made, but the responder is set only after the reload: the list
        // first shows the real revisions, and only the action meets the false answer.
        db.routeThrough(standIn);
        DOCUMENTLIST_CONFLICT list(nullptr);
        QVERIFY(reloaded(list));
        bool armed = true;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *reply) {
            if (!armed || request.method != method || !request.path.endsWith("/c1"))
                return false;
            *reply = StandIn::json(200, answer);
            return true;
        });
        select(list, revisionRow(list, "1-aaa"));
        // Leaves only the action's own requests in the log that is searched for DELETE.
        standIn.clearLog();
        list.winnerAction()->trigger();
        // From here on no request gets the canned answer.
        armed = false;
        for (const StandIn::Logged &request : standIn.log())
            QVERIFY2(request.method != "DELETE", request.target().constData());
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        // One entry in _conflicts is the loser beside the winner: both revisions are still live.
        QCOMPARE(admin->get("c1", { { "conflicts", "true" } }).value("_conflicts").toList().size(), 1);
    }

    // A revision that could not be read, or that the user's zones do not
    // grant, gets no winner.
    void offersNoWinnerItCannotShow()
    {
        db.put("za", "zone", { { "name", "A" } });
        db.put("zc", "zone", { { "name", "C" } });
        db.put("me", "person", { { "firstname", "Mia" }, { "zone", QVariantList { "za" } } });
        db.put("user-mia", "user",
            { { "login", "mia" }, { "person", "me" }, { "zone", QVariantList { "za" } } });
        // Makes "me" the program's user, whose only zone is za; the revision placed in zc below is
        // therefore out of reach.
        MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
        USER_CACHE users;
        ZONES_CACHE zones;
        orvi::userCache = &users;
        orvi::zonesCache = &zones;
        zones.reload();
        users.reload();
        // Checks the setup first: everything below rests on the user lacking zc, and a failure
        // here points to the caches instead of the list.
        QVERIFY(!users.hasZoneAccess({ "zc" }));

        makeConflict(db, "hidden",
            { { "_rev", "1-aaa" }, { "doctype", "note" }, { "name", "Secret" },
                { "zone", QVariantList { "zc" } } },
            { { "_rev", "1-bbb" }, { "doctype", "note" }, { "name", "Open" } });
        makeConflict(db, "unread", { { "_rev", "1-ccc" }, { "doctype", "note" }, { "name", "C" } },
            { { "_rev", "1-ddd" }, { "doctype", "note" }, { "name", "D" } });
        StandIn standIn;
        db.routeThrough(standIn);
        // Set before the reload this time, so that reading 1-ccc fails while the list is being
        // filled.
        standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *reply) {
            if (!request.rawQuery.contains("rev=1-ccc"))
                return false;
            *reply = StandIn::json(500, "{\"error\":\"internal_server_error\",\"reason\":\"boom\"}");
            return true;
        });

        DOCUMENTLIST_CONFLICT list(nullptr);
        QVERIFY(reloaded(list));
        QCOMPARE(list.listModel()->rowCount(), 2);

        const QModelIndex secret = revisionRow(list, "1-aaa");
        QVERIFY(secret.isValid());
        QVERIFY(!secret.data(Qt::EditRole).toString().contains("Secret"));
        select(list, secret);
        QVERIFY(!list.winnerAction()->isEnabled());
        // The open side is refused too: as the winner it would remove a revision the user is not
        // allowed to see.
        select(list, revisionRow(list, "1-bbb"));
        QVERIFY(!list.winnerAction()->isEnabled());

        // The unread revision has no revision to choose.
        QAbstractItemModel *model = list.treeView()->model();
        QModelIndex unreadDocument;
        for (int top = 0; top < model->rowCount(); ++top) {
            if (model->index(top, 0).data(Qt::UserRole).toByteArray() == "unread")
                unreadDocument = model->index(top, 0);
        }
        QCOMPARE(model->rowCount(unreadDocument), 2);
        // Does not assume which child is the unread one: the action must be enabled exactly for
        // the row that carries a revision.
        for (int r = 0; r < 2; ++r) {
            const QModelIndex row = model->index(r, 0, unreadDocument);
            select(list, row);
            QCOMPARE(list.winnerAction()->isEnabled(),
                !row.data(DOCUMENTLIST_CONFLICT::RevisionRole).toByteArray().isEmpty());
        }
        // Unlike the hidden revision above, an unread one does not bar its sibling from winning.
        select(list, revisionRow(list, "1-ddd"));
        QVERIFY(list.winnerAction()->isEnabled());
    }

    // Before choosing, each side is seen as it is: the preview of a row is
    // that revision, in its own doctype's preview.
    void previewShowsTheRevisionOfTheRow_data()
    {
        QTest::addColumn<QByteArray>("rev");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("www");
        QTest::addColumn<QString>("facebook");
        QTest::newRow("A's side") << QByteArray("1-aaa") << "Carol Adams"
                                  << "https://adams.example"
                                  << "carol.adams";
        // This side has neither www nor facebook, so both labels must be empty.
        QTest::newRow("B's side") << QByteArray("1-bbb") << "Carol Baker" << QString() << QString();
    }

    void previewShowsTheRevisionOfTheRow()
    {
        QFETCH(QByteArray, rev);
        QFETCH(QString, name);
        QFETCH(QString, www);
        QFETCH(QString, facebook);
        makeConflict(db, "p1",
            { { "_rev", "1-aaa" }, { "doctype", "person" }, { "firstname", "Carol" }, { "surname", "Adams" },
                { "www", "https://adams.example" }, { "facebook", "carol.adams" } },
            { { "_rev", "1-bbb" }, { "doctype", "person" }, { "firstname", "Carol" },
                { "surname", "Baker" } });
        // A second document of another doctype, so that moving between the rows has to change the
        // preview widget and not just its content.
        makeConflict(db, "z1", { { "_rev", "1-ccc" }, { "doctype", "zone" }, { "name", "North" } },
            { { "_rev", "1-ddd" }, { "doctype", "zone" }, { "name", "South" } });
        DOCUMENTLIST_CONFLICT list(nullptr);
        // The isVisible() checks below hold only when the list itself is shown.
        list.show();
        QVERIFY(reloaded(list));
        auto *pane = qobject_cast<DOCUMENT_PREVIEW_WIDGET *>(list.previewWidget());
        QVERIFY(pane);

        // Another row first: what the pane shows then must go.
        select(list, revisionRow(list, "1-ccc"));
        // The pane may have no preview yet, hence the null check; the macro repeats the condition
        // until the revision has arrived.
        QTRY_VERIFY(pane->shownPreview()
            && pane->shownPreview()->shownDocument().value("_rev").toByteArray() == "1-ccc");
        QVERIFY(pane->shownPreview()->isVisible());
        QCOMPARE(pane->shownPreview()->shownDocument().value("name").toString(), QStringLiteral("North"));

        select(list, revisionRow(list, rev));
        QTRY_VERIFY(pane->shownPreview()->shownDocument().value("_rev").toByteArray() == rev);
        DOCUMENT_PREVIEW *shown = pane->shownPreview();
        // The very widget the pane keeps for persons, not the zone preview filled with a person.
        QCOMPARE(shown, pane->preview(QStringLiteral("person")));
        QVERIFY(shown->isVisible());
        // Only the name is waited for; the two labels after it must be right by then.
        QTRY_COMPARE(labelText(shown, "f_name"), name);
        QCOMPARE(labelText(shown, "f_www"), www);
        QCOMPARE(labelText(shown, "f_facebook"), facebook);
    }

private:
    // Shared by the tests, but created and dropped around each one.
    StoreDb db;
};

QTEST_MAIN(tst_ConflictList)
#include "tst_conflict_list.moc"
