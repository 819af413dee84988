#include "database/msettings.h"
#include "database/request.h"
#include "document/document_services.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "previewfixture.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/mlabelbutton.h"
#include "widgets/mlistwidget.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

// What the rows of a preview handed to the mail and phone services.
static QStringList s_handedOver;

// The blocks of linked documents: limits, the status filter, the order by
// end date, the reads they cost, and fills that are stopped or overtaken.
class tst_PreviewBlocks : public QObject
{
    Q_OBJECT

    PreviewDb db;
    // Kept for the whole test, because the preview's reads pass through it until cleanup() has
    // deleted the preview.
    std::unique_ptr<StandIn> standIn;
    std::unique_ptr<QWidget> pane;

    DOCUMENT_PREVIEW *makePreview(const QString &doctype)
    {
        pane = std::make_unique<QWidget>();
        DOCUMENT_PREVIEW *preview = DOCUMENT_PREVIEW_WIDGET::createPreview(doctype, pane.get());
        settle();
        return preview;
    }

    // Ends the program with the name that was not found, so that callers can use the result
    // without a check.
    template <typename T> T *child(DOCUMENT_PREVIEW *preview, const char *name)
    {
        T *widget = preview->findChild<T *>(name);
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }

    // Linked documents named after their ids, written past the cache.
    void putAll(const QByteArray &doctype, const QList<QByteArray> &ids, const QVariantMap &fields = {})
    {
        // Each name is made from the id, "N e1" for e1, so a row tells which document it came
        // from. Further fields are copied unchanged into every document.
        for (const QByteArray &id : ids) {
            QVariantMap doc = fields;
            doc.insert("name", "N " + QString::fromUtf8(id));
            db.put(id, doctype, doc);
        }
    }

    // Gives the texts that putAll() stored, for comparison with rowTexts().
    static QStringList names(const QList<QByteArray> &ids)
    {
        QStringList result;
        for (const QByteArray &id : ids)
            result.append("N " + QString::fromUtf8(id));
        return result;
    }

    // The ids as a list of strings, the shape in which a document holds its links.
    static QVariantList idList(const QList<QByteArray> &ids)
    {
        QVariantList list;
        for (const QByteArray &id : ids)
            list.append(QString::fromUtf8(id));
        return list;
    }

    // Called once the documents are stored, so writing them is not in the log. The cache is
    // switched off and on between those writes and the reads that a test counts, and it is left
    // on.
    void route()
    {
        standIn = std::make_unique<StandIn>();
        db.routeThrough(*standIn);
        REQUEST::setCacheOn(false);
        REQUEST::setCacheOn(true);
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
    }

    void init()
    {
        TestSupport::resetState();
        db.create("blocks");
    }

    void cleanup()
    {
        // The preview goes first, then the server it reads through, then the database behind both.
        pane.reset();
        standIn.reset();
        db.drop();
    }

    void eventLimit_data()
    {
        QTest::addColumn<QVariant>("limit");
        QTest::addColumn<int>("shown");
        // Without a setting five events are listed. A limit of 0 is a real value and hides the
        // block; it does not mean unlimited.
        QTest::newRow("default") << QVariant() << 5;
        QTest::newRow("three") << QVariant(3) << 3;
        QTest::newRow("none") << QVariant(0) << 0;
    }

    void eventLimit()
    {
        QFETCH(QVariant, limit);
        QFETCH(int, shown);
        // Deliberately out of order: with a limit of three the rows must be e8, e2 and e5, which
        // neither sorting by name nor the order of storing would give.
        const QList<QByteArray> events { "e8", "e2", "e5", "e1", "e7", "e3", "e6", "e4" };
        putAll("event", events);
        route();
        if (limit.isValid())
            MSettings::instance()->setValue("previews/events_max", limit);
        DOCUMENT_PREVIEW *preview = makePreview("person");
        // The document is passed in whole and p1 is never stored, so the linked events are the
        // documents to be read.
        preview->setDocument({ { "_id", "p1" }, { "surname", "Novak" }, { "events", idList(events) } });

        auto *block = child<MListWidget>(preview, "f_event_list");
        QCOMPARE(rowTexts(block), names(events.mid(0, shown)));
        QCOMPARE(visible(block), shown > 0);
        // Events within the limit are read once and those beyond it not at all, so a long list
        // costs no more requests than the rows it shows.
        for (int i = 0; i < events.size(); ++i)
            QCOMPARE(gets(*standIn, events.at(i)), i < shown ? 1 : 0);
    }

    void taskStatusFilter_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QStringList>("shown");
        // Of the six tasks t1 to t3 are filtered out by default. The status of t4 is "Finished"
        // with a capital letter, which the filter does not match, so t4 and t5 take the two
        // places.
        QTest::newRow("default") << QStringList() << QStringList { "N t4", "N t5" };
        // Listing finished tasks lets t3 in, and with two places t5 drops out. With all three
        // flags set nothing is filtered, and t1 and t2 fill the block.
        QTest::newRow("finished listed") << QStringList { "finished" } << QStringList { "N t3", "N t4" };
        QTest::newRow("all listed") << QStringList { "stopped", "canceled", "finished" }
                                    << QStringList { "N t1", "N t2" };
    }

    void taskStatusFilter()
    {
        QFETCH(QStringList, flags);
        QFETCH(QStringList, shown);
        const QStringList statuses { "stopped", "canceled", "finished", "Finished", "started", "" };
        QList<QByteArray> ids;
        for (int i = 0; i < statuses.size(); ++i) {
            const QByteArray id = "t" + QByteArray::number(i + 1);
            ids.append(id);
            // The end dates rise with the number, 1 May for t1 to 6 May for t6, so sorting by end
            // date keeps the order of the ids.
            db.put(id, "task",
                { { "name", "N " + QString::fromUtf8(id) }, { "status", statuses.at(i) },
                    { "enddate", QString("2015-05-0%1T12:00:00").arg(i + 1) } });
        }
        route();
        // Two places for six tasks: the expected rows come out only if the filter is applied
        // before the limit.
        MSettings::instance()->setValue("previews/tasks_max", 2);
        for (const QString &flag : flags)
            MSettings::instance()->setValue("previews/tasks_view_" + flag, true);
        DOCUMENT_PREVIEW *preview = makePreview("project");
        preview->setDocument({ { "_id", "pr" }, { "tasks", idList(ids) } });
        QCOMPARE(rowTexts(child<MListWidget>(preview, "f_task_list")), shown);
    }

    void sortedByEndDate_data()
    {
        QTest::addColumn<QString>("doctype");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("block");
        // Tasks and timesheets go through the same data, as both blocks must follow one order.
        QTest::newRow("tasks") << "task"
                               << "tasks"
                               << "f_task_list";
        QTest::newRow("timesheets") << "timesheet"
                                    << "timesheets"
                                    << "f_timesheet_list";
    }

    void sortedByEndDate()
    {
        QFETCH(QString, doctype);
        QFETCH(QString, key);
        QFETCH(QString, block);
        // In list order: 3 May, none, 1 May, none, 1 May again.
        const QByteArray type = doctype.toUtf8();
        db.put("a", type, { { "name", "N a" }, { "enddate", "2015-05-03T00:00:00" } });
        db.put("b", type, { { "name", "N b" } });
        db.put("c", type, { { "name", "N c" }, { "enddate", "2015-05-01T00:00:00" } });
        db.put("d", type, { { "name", "N d" }, { "enddate", "" } });
        db.put("e", type, { { "name", "N e" }, { "enddate", "2015-05-01T00:00:00" } });
        DOCUMENT_PREVIEW *preview = makePreview("person");
        preview->setDocument({ { "_id", "p1" }, { key, QVariantList { "a", "b", "c", "d", "e" } } });
        // Dated rows come first, earliest on top, and c stays before e because they share 1 May.
        // Rows without an end date follow in the reverse of their list order, d before b, and an
        // empty date counts the same as a missing field.
        QCOMPARE(rowTexts(child<MListWidget>(preview, block.toLatin1().constData())),
            (QStringList { "N c", "N e", "N a", "N d", "N b" }));
    }

    void oneReadPerLinkedDocument_data()
    {
        QTest::addColumn<bool>("cacheOn");
        QTest::addColumn<int>("reads");
        // Two refreshes of the same project follow: with the cache the second costs nothing,
        // without it each costs one read per task.
        QTest::newRow("document cache on") << true << 1;
        QTest::newRow("document cache off") << false << 2;
    }

    void oneReadPerLinkedDocument()
    {
        QFETCH(bool, cacheOn);
        QFETCH(int, reads);
        const QList<QByteArray> tasks { "t1", "t2", "t3", "t4", "t5", "t6", "t7" };
        // The dates fall as the ids rise, 7 May for t1 down to 1 May for t7, so the sort has to
        // turn the whole list round.
        for (int i = 0; i < tasks.size(); ++i)
            db.put(
                tasks.at(i), "task", { { "name", "N" }, { "enddate", QString("2015-05-0%1").arg(7 - i) } });
        route();
        // Comes after route(), which leaves the cache on and would undo the setting of the second
        // row.
        REQUEST::setCacheOn(cacheOn);
        DOCUMENT_PREVIEW *preview = makePreview("project");
        const QVariantMap project { { "_id", "pr" }, { "tasks", idList(tasks) } };
        // Sorting compares every pair; each task is still read once a refresh.
        preview->setDocument(project);
        preview->setDocument(project);
        // All seven tasks are read, since the sort needs the end date of every one before the
        // first rows can be chosen.
        for (const QByteArray &id : tasks)
            QCOMPARE(gets(*standIn, id), reads);
        // The switch is static and applies beyond this preview, so it is turned on again for what
        // runs next.
        REQUEST::setCacheOn(true);
    }

    // Linked ids come from a shared document: a block leaves out the
    // documents of zones the user does not hold (one zone held is enough),
    // and what it leaves out takes no place of its limit.
    void linkedRowsOutsideTheUsersZonesAreLeftOut_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("linked");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("block");
        QTest::newRow("events of a person") << "person"
                                            << "events"
                                            << "event"
                                            << "events_max"
                                            << "f_event_list";
        QTest::newRow("persons of an event") << "event"
                                             << "persons"
                                             << "person"
                                             << "persons_max"
                                             << "f_person_list";
        QTest::newRow("persons of a task") << "task"
                                           << "persons"
                                           << "person"
                                           << "persons_max"
                                           << "f_person_list";
        QTest::newRow("tasks of a project") << "project"
                                            << "tasks"
                                            << "task"
                                            << "tasks_max"
                                            << "f_task_list";
        QTest::newRow("timesheets of a person") << "person"
                                                << "timesheets"
                                                << "timesheet"
                                                << "timesheets_max"
                                                << "f_timesheet_list";
    }

    void linkedRowsOutsideTheUsersZonesAreLeftOut()
    {
        QFETCH(QString, shown);
        QFETCH(QString, key);
        QFETCH(QString, linked);
        QFETCH(QString, limit);
        QFETCH(QString, block);
        // The user holds z1 only. That refuses a and e, while b is in the zone, c has no zone
        // field and d has z1 beside z2. The empty list of f comes too late to matter, as the three
        // places are taken by then.
        const QList<QPair<QByteArray, QVariant>> docs { { "a", QStringList { "z2" } },
            { "b", QStringList { "z1" } }, { "c", QVariant() }, { "d", QStringList { "z2", "z1" } },
            { "e", QStringList { "z2" } }, { "f", QStringList() } };
        for (int i = 0; i < docs.size(); ++i) {
            // The same text is stored as name and as displayname, so one expectation serves
            // persons as well as the other doctypes.
            const QString name = "N " + QString::fromUtf8(docs.at(i).first);
            // The end dates rise in list order, so the blocks that sort by date show the same
            // order as those that do not.
            QVariantMap fields { { "name", name }, { "displayname", name },
                { "enddate", QString("2015-05-0%1T12:00:00").arg(i + 1) } };
            if (docs.at(i).second.isValid())
                fields.insert("zone", docs.at(i).second);
            db.put(docs.at(i).first, linked.toUtf8(), fields);
        }
        // If the refused a took one of the three places, only b and c would be shown.
        MSettings::instance()->setValue("previews/" + limit, 3);
        DOCUMENT_PREVIEW *preview = makePreview(shown);
        preview->setDocument({ { "_id", "shown" }, { key, QVariantList { "a", "b", "c", "d", "e", "f" } } });
        auto *rows = child<MListWidget>(preview, block.toLatin1().constData());
        QCOMPARE(rowTexts(rows), (QStringList { "N b", "N c", "N d" }));
        QVERIFY(visible(rows));

        // Nothing but refused documents: the block goes.
        preview->setDocument({ { "_id", "shown" }, { key, QVariantList { "a", "e" } } });
        QCOMPARE(rowTexts(rows), QStringList());
        QVERIFY(!visible(rows));
    }

    void rowDetails()
    {
        db.put("ts1", "timesheet", { { "name", "Begin only" }, { "begindate", "2014-05-29T07:11:20" } });
        db.put("ts2", "timesheet", { { "name", "No dates" } });
        db.put("t1", "task",
            { { "name", "Timed" }, { "begindate", "2014-05-29T07:11:20" }, { "status", "started" } });
        db.put("p2", "person", { { "displayname", "" } });
        // With this format a date reads 2014-05-29, and with its time 2014-05-29T07:11:20, as the
        // checks below expect.
        MSettings::instance()->setValue("general/datetimeformat", 3);
        // Applies to the task block. The timesheet below has the same begin date and must still
        // show it without the time.
        MSettings::instance()->setValue("previews/tasks_view_time", true);
        DOCUMENT_PREVIEW *preview = makePreview("person");
        // The entries are uneven on purpose: of the three e-mails one has an address, one only a
        // note, and one is a plain string instead of a map. Only the first can make a row.
        preview->setDocument({ { "_id", "p1" }, { "timesheets", QVariantList { "ts1", "ts2" } },
            { "tasks", QVariantList { "t1" } },
            { "email",
                QVariantList {
                    QVariantMap { { "email", "a@b.cz" } }, QVariantMap { { "note", "x" } }, "c" } },
            { "phone", QVariantList { QVariantMap { { "note", "no number" } } } } });

        auto *sheets = child<MListWidget>(preview, "f_timesheet_list");
        // The three lists run in step, one label per row in each, so the same index in all of them
        // means the same row.
        QList<QLabel *> begins = sheets->findChildren<QLabel *>("f_begindate");
        QList<QLabel *> arrows = sheets->findChildren<QLabel *>("f_arrow");
        QList<QLabel *> ends = sheets->findChildren<QLabel *>("f_enddate");
        QCOMPARE(begins.size(), 2);
        // Timesheet rows show dates only, whatever the task setting says.
        // Both without an end date: the later one comes first.
        QCOMPARE(begins.at(1)->text(), QString("2014-05-29"));
        // A begin date alone keeps the arrow and an empty end label, which shows that the
        // timesheet is open-ended; without either date all three labels are hidden.
        QVERIFY(visible(arrows.at(1)));
        QVERIFY(visible(ends.at(1)) && ends.at(1)->text().isEmpty());
        QVERIFY(!visible(begins.at(0)) && !visible(arrows.at(0)) && !visible(ends.at(0)));

        auto *tasks = child<MListWidget>(preview, "f_task_list");
        QCOMPARE(tasks->findChild<QLabel *>("f_begindate")->text(), QString("2014-05-29T07:11:20"));
        // The stored status is "started"; the row shows it as a word for the user, with a capital.
        QCOMPARE(tasks->findChild<QLabel *>("f_status")->text(), QString("Started"));

        auto *emails = child<MListWidget>(preview, "f_email_list");
        QCOMPARE(rowTexts(emails), QStringList { "a@b.cz" });
        // The address has no note, so its label must be empty, and must not take the note of the
        // entry that was skipped.
        QCOMPARE(emails->findChild<QLabel *>("f_note")->text(), QString());
        // An entry without a number makes no row, and a block without rows is hidden.
        QVERIFY(!visible(child<MListWidget>(preview, "f_phone_list")));

        // An empty list and a value that is no list at all both count as no links. The task row of
        // the previous document has to be removed too, not just hidden with its block.
        preview->setDocument({ { "_id", "p1" }, { "events", QVariantList() }, { "tasks", "t1" } });
        QVERIFY(!visible(child<MListWidget>(preview, "f_event_list")));
        QVERIFY(!visible(tasks));
        QCOMPARE(tasks->count(), 0);
    }

    void linkedRowOpensItsDocument()
    {
        db.put("p2", "person", { { "firstname", "" }, { "surname", "" } });
        DOCUMENT_PREVIEW *preview = makePreview("event");
        preview->setDocument({ { "_id", "e1" }, { "persons", QVariantList { "p2" } } });
        auto *button = child<MListWidget>(preview, "f_person_list")->findChild<MLabelButton *>("f_button");
        // Neither name: the row shows the blank between them.
        QCOMPARE(button->text(), QString(" "));
        // The spy is set up before the click, since it records only what is emitted after that.
        QSignalSpy edit(preview, &DOCUMENT_PREVIEW::editDoc);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(edit.count(), 1);
        // The signal carries the id of the linked person, not that of the event being previewed.
        QCOMPARE(edit.at(0).at(0).toByteArray(), QByteArray("p2"));
    }

    void doubleClickOnARowActsOnce_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("handedOver");
        QTest::newRow("an e-mail address opens one composer") << "f_email_list"
                                                              << "mail to jan@novak.cz";
        QTest::newRow("a number makes one call") << "f_phone_list"
                                                 << "call +420 777 123 456";
    }

    void doubleClickOnARowActsOnce()
    {
        QFETCH(QString, block);
        QFETCH(QString, handedOver);
        // The services are shared by the whole program, so a copy of the current ones is kept to
        // put back.
        const DOCUMENT_SERVICES before = DOCUMENT_SERVICES::current();
        // A failed QVERIFY or QCOMPARE returns from the function at once; the guard restores the
        // services and empties the record on that path as well, so the next row starts clean.
        const auto restore = qScopeGuard([&] {
            DOCUMENT_SERVICES::set(before);
            s_handedOver.clear();
        });
        // Starts from the current services and replaces just two of them with functions that write
        // down what they were given.
        DOCUMENT_SERVICES services = before;
        services.writeMail = [](const QStringList &to) { s_handedOver.append("mail to " + to.join(", ")); };
        services.call
            = [](const QString &number, const QByteArray &) { s_handedOver.append("call " + number); };
        DOCUMENT_SERVICES::set(services);

        DOCUMENT_PREVIEW *preview = makePreview("person");
        preview->setDocument({ { "_id", "p1" }, { "surname", "Novak" },
            { "email", QVariantList { QVariantMap { { "email", "jan@novak.cz" } } } },
            { "phone", QVariantList { QVariantMap { { "phone", "+420 777 123 456" } } } } });
        auto *button = child<MListWidget>(preview, qPrintable(block))->findChild<MLabelButton *>("f_button");
        QVERIFY(button && button->isEnabled());
        // A double click as the window system delivers it: a click, then a
        // press that is also the double click, then its release.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        // The list is compared as a whole, so a second composer or call from the same double click
        // would fail as an extra entry.
        QCOMPARE(s_handedOver, QStringList { handedOver });
    }

    void laterDocumentWinsOverAWaitingOne_data()
    {
        QTest::addColumn<bool>("byLoad");
        // The two rows overtake at different stages: here pa has arrived and its block is being
        // filled, in the next row pa itself is still on its way.
        QTest::newRow("refresh overtaken while it reads a linked document") << false;
        QTest::newRow("load overtaken while it waits for its document") << true;
    }

    void laterDocumentWinsOverAWaitingOne()
    {
        QFETCH(bool, byLoad);
        // The first person has two events and the second one, so rows left over from the overtaken
        // fill would be seen beside "N eb1".
        putAll("event", { "ea1", "ea2", "eb1" });
        db.put("pa", "person", { { "surname", "A" } });
        db.put("pb", "person", { { "surname", "B" } });
        db.linkDocs("pa", "person", "ea1", "event");
        db.linkDocs("pa", "person", "ea2", "event");
        db.linkDocs("pb", "person", "eb1", "event");
        route();
        // The first read of the first document's load (or of its first
        // event) is held back, and the second document is asked for
        // meanwhile.
        DOCUMENT_PREVIEW *preview = makePreview("person");
        // The answer to be held back: the person itself, or the first event read while its block
        // is filled.
        const QByteArray slow = byLoad ? "pa" : "ea1";
        bool held = false;
        standIn->setForwardDelay([&](const StandIn::Logged &request) {
            // Only the first matching request is delayed. The path is decoded before the
            // comparison, and the slash makes the id match as a whole last part, not as the end of
            // a longer id.
            if (held || !QUrl::fromPercentEncoding(request.path).endsWith("/" + QString::fromUtf8(slow)))
                return 0;
            held = true;
            // Runs inside the wait of the first slotLoad(), so the load of pb is nested in that of
            // pa and can end before it. With the preview as context the timer does nothing once
            // the preview is deleted.
            QTimer::singleShot(0, preview, [preview] { preview->slotLoad("pb", QByteArray()); });
            return 500;
        });
        preview->slotLoad("pa", QByteArray());
        // Makes sure that the delay took place; otherwise pb would never have been asked for.
        QVERIFY(held);
        // Checked without retrying: once the outer slotLoad() has returned, the late answer for pa
        // must already have been dropped. Document, name and rows are checked separately, so a
        // mixture of the two persons is noticed.
        QCOMPARE(preview->shownDocument().value("surname").toString(), QString("B"));
        QCOMPARE(shownText(child<QLabel>(preview, "f_name")), QString("B"));
        QCOMPARE(rowTexts(child<MListWidget>(preview, "f_event_list")), QStringList { "N eb1" });
    }

    void stopDuringAFillEndsIt()
    {
        putAll("event", { "e1", "e2" });
        putAll("task", { "t1" });
        route();
        // Holds back the first event by 300 ms and nothing else, so the fill is waiting in its
        // first block when stop() comes.
        standIn->setForwardDelay([](const StandIn::Logged &request) {
            return QUrl::fromPercentEncoding(request.path).endsWith("/e1") ? 300 : 0;
        });
        DOCUMENT_PREVIEW *preview = makePreview("person");
        // Set before setDocument() because that call does not return while it waits; the timer
        // fires from the event loop inside it.
        QTimer::singleShot(0, preview, [preview] { preview->stop(); });
        preview->setDocument(
            { { "_id", "p1" }, { "events", QVariantList { "e1", "e2" } }, { "tasks", QVariantList { "t1" } },
                { "_attachments", PreviewDb::attachments({ { "a.txt", "a" } }) } });
        auto *events = child<MListWidget>(preview, "f_event_list");
        // The block was made visible before its first read and stays so, but the answer for e1
        // that arrives after the stop adds no row.
        QVERIFY(visible(events));
        QCOMPARE(events->count(), 0);
        // No further request goes out: neither the next event of the same block nor the task of a
        // later one is read.
        QCOMPARE(gets(*standIn, "e2"), 0);
        QCOMPARE(child<MListWidget>(preview, "f_task_list")->count(), 0);
        QCOMPARE(gets(*standIn, "t1"), 0);
        // The attachments need no read of their own, as their names are in the document, yet their
        // block is not filled either: the stop ends the whole refresh, not only the block that was
        // waiting.
        QCOMPARE(rowTexts(child<MListWidget>(preview, "f_attachments")), QStringList());
    }
};

QTEST_MAIN(tst_PreviewBlocks)
#include "tst_preview_blocks.moc"
