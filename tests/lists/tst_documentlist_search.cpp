/*
 * Runs searches through the list's own buttons and dialog and compares the rows that end up in its
 * model. run() queues the dialog's answer and triggers the action; the search has ended when
 * trigger() returns, so rows() can be read at once. Hits pile up from one run to the next, and the
 * remove and narrow tests start from such a list. Reloads and stops go through the event loop
 * instead, so they are waited for. Between tests, cleanup() discards both the list and the
 * database.
 */
#include "database/busy.h"
#include "doctypes/doctypes.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_search.h"
#include "lists/mproxymodel.h"
#include "searchfixture.h"
#include "store/document_plugins.h"
#include "testeditor.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The search list over a small database: the three kinds of run, what a run
// never lists, and how the list behaves while a run waits for the server.
class tst_DocumentListSearch : public QObject
{
    Q_OBJECT

    SearchFixture fixture;
    std::unique_ptr<QWidget> place;

    // The list comes from the plugin registry, as a DOCUMENTLIST, and the cast gives null if
    // "search" made another class. The name of the surrounding widget matters: it becomes part of
    // the list's own object name. A second call replaces the widget of the first.
    DOCUMENTLIST_SEARCH *makeList()
    {
        place = std::make_unique<QWidget>();
        place->setObjectName("f_tabs");
        DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList("search", place.get(), false);
        return qobject_cast<DOCUMENTLIST_SEARCH *>(list);
    }

    // Button and menu share one action, so triggering it stands for a click on either. Gives null
    // when no button has that name.
    static QAction *action(DOCUMENTLIST_SEARCH *list, const char *button)
    {
        auto *tool = list->findChild<QToolButton *>(button);
        return tool ? tool->defaultAction() : nullptr;
    }

    // Queues the dialog's answer: the expression, the named boxes
    // unchecked, then Search.
    static void answer(const QString &expression, const QStringList &unchecked = {})
    {
        // Both values are captured by copy, because the dialog opens only after this function has
        // returned.
        DialogAnswerer::answerDialog([expression, unchecked](QDialog *dialog) {
            dialog->findChild<QLineEdit *>("f_text")->setText(expression);
            for (const QString &name : unchecked)
                dialog->findChild<QCheckBox *>(name)->setChecked(false);
            dialog->accept();
        });
    }

    static void run(DOCUMENTLIST_SEARCH *list, const char *button, const QString &expression,
        const QStringList &unchecked = {})
    {
        // The answer must be queued before the trigger: the dialog opens inside trigger(), which
        // does not return until it is closed.
        answer(expression, unchecked);
        action(list, button)->trigger();
    }

    // The rows as "id|doctype|field|text", sorted.
    static QStringList rows(DOCUMENTLIST_SEARCH *list)
    {
        QStringList result;
        // Reads the list's model and not the proxy, so sorting in the view has no influence.
        DOCUMENTLIST_MODEL *model = list->listModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex first = model->index(row, 0);
            // The id is in the user role and the doctype in the one after it. All four values go
            // into one arg() call, so a "%1" inside a found text would not be replaced.
            result << QStringLiteral("%1|%2|%3|%4")
                          .arg(QString::fromUtf8(first.data(Qt::UserRole).toByteArray()),
                              QString::fromUtf8(first.data(Qt::UserRole + 1).toByteArray()),
                              model->index(row, 1).data().toString(), model->index(row, 2).data().toString());
        }
        // Sorted because the order in which hits arrive is not tested. Duplicates remain, which
        // the tests of repeated runs need.
        result.sort();
        return result;
    }

private slots:
    void initTestCase()
    {
        fixture.initTestCase(this);
        DOCTYPES::registerAll();
        // The test editor is the window that opens for a row in the double-click test, where it is
        // then found by its class.
        registerTestEditor();
    }
    void init()
    {
        fixture.create();
        DialogAnswerer::startAnswering();
    }
    // The list goes before the database, so that nothing in it can still ask for a database
    // already dropped.
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        place.reset();
        fixture.drop();
    }

    void isSetUpAsASearchList()
    {
        // Stored before the list is made, so that the list finds it when it sets up its columns.
        // The script would give "x" for any row, so an empty cell further down proves that it was
        // not run.
        fixture.db.put("col-search", "column",
            { { "name", "Extra" }, { "active", true }, { "documentlist", "function(row) { return 'x'; }" },
                { "doctypes", QStringList { "search" } } });
        DOCUMENTLIST_SEARCH *list = makeList();
        QVERIFY(list);
        // The model and the object name are not there as soon as the list is created, so both are
        // waited for.
        QTRY_VERIFY(list->listModel());
        QTRY_COMPARE(list->objectName(), QStringLiteral("documentlist_f_tabs_search"));
        QCOMPARE(list->title(), QStringLiteral("Search"));

        // The four search actions follow the inherited ones in the menu and
        // stand below the inherited buttons.
        QStringList menu;
        for (QAction *a : list->treeView()->actions())
            menu << a->text();
        // Only the last four entries are compared; the inherited ones before them may change
        // without breaking this test.
        QCOMPARE(menu.mid(menu.size() - 4), (QStringList { "Search", "Remove", "Narrow", "Clear list" }));
        QCOMPARE(action(list, "f_search_plus")->toolTip(),
            QStringLiteral("Search entire database and add results to list"));
        QCOMPARE(action(list, "f_search_minus")->toolTip(),
            QStringLiteral("Search current list and remove results from list"));
        QCOMPARE(action(list, "f_search_narrow")->toolTip(),
            QStringLiteral("Search current list and show only found results"));
        QCOMPARE(action(list, "f_search_clear")->toolTip(), QStringLiteral("Clear current list"));
        QLayout *column = list->findChild<QWidget *>("f_button_widget")->layout();
        // The first search button must come directly after the last inherited one, with nothing
        // between them.
        QCOMPARE(column->indexOf(list->findChild<QToolButton *>("f_search_plus")),
            column->indexOf(list->findChild<QToolButton *>("f_refresh")) + 1);
        auto *progress = list->findChild<QProgressBar *>("f_search_progress");
        QCOMPARE(progress->orientation(), Qt::Vertical);
        // The list is never shown here, so isVisible() would be false in any case; isHidden()
        // tells whether the bar itself was hidden.
        QVERIFY(progress->isHidden());
        // There is no single doctype to create and no view to read again, so these two inherited
        // actions must be off.
        for (QAction *a : list->findChildren<QAction *>()) {
            if (a->text() == "Add new item" || a->text() == "Reload list")
                QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        }

        // Three columns of its own, then the custom column; no drag type.
        DOCUMENTLIST_MODEL *model = list->listModel();
        QCOMPARE(model->columnCount(), 4);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Field"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Text"));
        QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Extra"));
        // Hits can be of several doctypes, so the model as a whole names none.
        QVERIFY(model->doctype().isEmpty());
        auto *delegate = qobject_cast<DOCUMENTLIST_DELEGATE *>(list->treeView()->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->columnType(model->index(0, 2)), 0); // no row yet: invalid index
        QVERIFY(!list->createForm(nullptr));

        // The custom column's script is not run for search rows.
        run(list, "f_search_plus", "Software");
        QCOMPARE(rows(list), QStringList { "c-orvi|company|Name|Orvi Software" });
        QVERIFY(model->index(0, 3).data().toString().isEmpty());
        // With a row present the text column is drawn as HTML; the same question before the run
        // had no valid index and gave 0.
        QCOMPARE(delegate->columnType(model->index(0, 2)), int(DOCUMENTLIST_DELEGATE::ColumnHtml));
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Orvi Software"));
        QVERIFY(!model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

        // Cloned without a parent, so the pointer here owns it. The second argument must come back
        // as isChooser().
        std::unique_ptr<DOCUMENTLIST> copy(list->clone(nullptr, true));
        QVERIFY(qobject_cast<DOCUMENTLIST_SEARCH *>(copy.get()));
        QVERIFY(copy->isChooser());
    }

    void searchTheWholeDatabase_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QStringList>("unchecked");
        QTest::addColumn<QStringList>("expected");

        // Case is ignored and a hit may lie inside a longer word: the expression finds "Nováková"
        // as well as "Novák report".
        QTest::newRow("names, never the root nor a zone the user lacks")
            << "novák" << QStringList()
            << QStringList { "n-mine|note|Name|Shared Novák", "p-jana|person|Name|Nováková",
                   "r-novak|report|Name|Novák report" };
        // The expression is matched against the status as the user reads it, and that text is also
        // what the row shows.
        QTest::newRow("a status by its text")
            << "Not started" << QStringList() << QStringList { "t-offer|task|Status|Not started" };
        // Reports have no box of their own in the dialog, so unchecking types cannot exclude them.
        QTest::newRow("reports whatever the types say")
            << "novák" << QStringList { "f_type_note", "f_type_person" }
            << QStringList { "r-novak|report|Name|Novák report" };
        // The hit is in the note, but the row shows the address it belongs to, since the note
        // alone would say little.
        QTest::newRow("e-mail by the note of its second entry")
            << "private" << QStringList() << QStringList { "p-jana|person|Email|jn@home.cz" };
        // An empty expression matches anything, so the first field looked at is the hit. That is
        // the id, hence "ID" in all seven rows and one row per document.
        QTest::newRow("an empty expression lists every searched id")
            << "" << QStringList()
            << QStringList { "c-orvi|company|ID|c-orvi", "me|person|ID|me", "n-mine|note|ID|n-mine",
                   "p-jana|person|ID|p-jana", "r-novak|report|ID|r-novak", "t-done|task|ID|t-done",
                   "t-offer|task|ID|t-offer" };
        // With every listed type off, only the report is left. The id belongs to the "any" box, so
        // the first field tried is now the name.
        QTest::newRow("without any other, the id is not looked at")
            << ""
            << QStringList { "f_field_any", "f_type_person", "f_type_note", "f_type_task", "f_type_company" }
            << QStringList { "r-novak|report|Name|Novák report" };
    }
    void searchTheWholeDatabase()
    {
        QFETCH(QString, expression);
        QFETCH(QStringList, unchecked);
        QFETCH(QStringList, expected);
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", expression, unchecked);
        QCOMPARE(rows(list), expected);
        QCOMPARE(list->mode(), DOCUMENTLIST_SEARCH::ModePlus);
        QVERIFY(list->findChild<QProgressBar *>("f_search_progress")->isHidden());

        // A second run adds every hit again.
        run(list, "f_search_plus", expression, unchecked);
        // Adding does not look for rows already present: three hits become six rows, each one
        // twice.
        QStringList twice = expected + expected;
        twice.sort();
        QCOMPARE(rows(list), twice);
    }

    void removeMatchesFromTheList()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", "novák");
        run(list, "f_search_plus", "Software|^Offer$");
        // Three hits of the first run plus the company and the task "Offer" from the second.
        QCOMPARE(rows(list).size(), 5);

        // Notes are not searched, so the note's row stays.
        run(list, "f_search_minus", "novák|offer", { "f_type_note" });
        QCOMPARE(list->mode(), DOCUMENTLIST_SEARCH::ModeMinus);
        QCOMPARE(rows(list),
            (QStringList { "c-orvi|company|Name|Orvi Software", "n-mine|note|Name|Shared Novák" }));

        // An empty expression matches every row. The note goes too this time, because its box is
        // checked again in the new dialog.
        run(list, "f_search_minus", "");
        QVERIFY(rows(list).isEmpty());
    }

    void narrowTheListToItsMatches()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", "novák");
        run(list, "f_search_plus", "Software|^Offer$");

        // A row comes back with its new first hit; unsearched types go.
        run(list, "f_search_narrow", "firma|report|shared|software", { "f_type_note" });
        QCOMPARE(list->mode(), DOCUMENTLIST_SEARCH::ModeNarrow);
        QCOMPARE(rows(list),
            (QStringList { "c-orvi|company|Name|Orvi Software", "p-jana|person|Email|jana@firma.cz",
                "r-novak|report|Name|Novák report" }));
    }

    void emptyListStaysEmpty_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("remove") << QByteArray("f_search_minus");
        QTest::newRow("narrow") << QByteArray("f_search_narrow");
    }
    void emptyListStaysEmpty()
    {
        QFETCH(QByteArray, button);
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, button.constData(), "");
        // No answer is left over, so the dialog was opened even though the list has nothing to
        // search.
        QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
        QVERIFY(rows(list).isEmpty());
    }

    void clearAndCancel()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", "novák");
        QCOMPARE(rows(list).size(), 3);

        // A cancelled dialog changes the mode only; so does a refused
        // expression, which the dialog explains.
        DialogAnswerer::answerDialog([](QDialog *dialog) { dialog->reject(); });
        // The mode is set before the dialog is answered, so it changes even if the user cancels.
        action(list, "f_search_narrow")->trigger();
        QCOMPARE(list->mode(), DOCUMENTLIST_SEARCH::ModeNarrow);
        QCOMPARE(rows(list).size(), 3);
        // The open parenthesis makes the expression invalid. Two answers are needed, one for the
        // dialog and one for the message it then shows, and both must be used up.
        answer("(novák");
        DialogAnswerer::answerButton(QMessageBox::Ok);
        action(list, "f_search_minus")->trigger();
        QCOMPARE(list->mode(), DOCUMENTLIST_SEARCH::ModeMinus);
        QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
        QCOMPARE(DialogAnswerer::questions().last().kind, DialogAnswerer::Message);
        QCOMPARE(rows(list).size(), 3);

        // Clearing asks nothing, so no answer is queued for it.
        action(list, "f_search_clear")->trigger();
        QVERIFY(rows(list).isEmpty());
    }

    void reloadKeepsTheRows()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", "novák");
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        list->reload();
        // The signal comes from the event loop after reload() has returned; waiting for it makes
        // sure the rows are compared after the reload, not before.
        QVERIFY(reloaded.wait());
        QCOMPARE(rows(list).size(), 3);
    }

    void rowsTravelUnderTheirOwnDoctypes()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", "novák");
        list->treeView()->selectAll();
        // Called by name through the meta-object system, so it has to remain a slot with this
        // name.
        QMetaObject::invokeMethod(list, "slotCopy");
        const QMimeData *copied = QApplication::clipboard()->mimeData();
        // The three selected rows are of three doctypes, and each type gets a format of its own. A
        // list of persons can thus take the person without seeing the other ids.
        QCOMPARE(
            copied->formats(), (QStringList { "app-orvi/noteid", "app-orvi/personid", "app-orvi/reportid" }));
        QCOMPARE(DOCUMENTLIST_MODEL::readDragIds(copied->data("app-orvi/personid")),
            QList<QByteArray> { "p-jana" });

        // Nothing is taken onto the list.
        QSignalSpy dropped(list->listModel(), &DOCUMENTLIST_MODEL::droppedId);
        // The data offered is the list's own copy, with formats that other lists may accept; here
        // the drop must be refused and no id announced.
        QVERIFY(!list->proxyModel()->dropMimeData(copied, Qt::CopyAction, 0, 0, QModelIndex()));
        QCOMPARE(dropped.count(), 0);
        QCOMPARE(rows(list).size(), 3);
    }

    void currentRowCarriesNoRevision()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", "Software");
        QSignalSpy current(list, &DOCUMENTLIST::currentSelectionChange);
        // Column 1 is made current, yet the signal must carry the id of the row.
        list->treeView()->setCurrentIndex(list->proxyModel()->index(0, 1));
        QCOMPARE(current.count(), 1);
        QCOMPARE(current.first().at(0).toByteArray(), QByteArray("c-orvi"));
        // A search row holds no revision, so receivers get an empty one and cannot rely on it.
        QVERIFY(current.first().at(1).toByteArray().isEmpty());
    }

    void rowOpensItsDocumentAndSurvivesTheSave()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        run(list, "f_search_plus", "shared|software");
        // Sorting by name fixes the positions in the proxy: the company comes first and the note
        // second, so row 1 is the note.
        list->treeView()->sortByColumn(0, Qt::AscendingOrder);
        const QModelIndex noteRow = list->proxyModel()->index(1, 2);
        QCOMPARE(noteRow.sibling(1, 0).data(Qt::UserRole).toByteArray(), QByteArray("n-mine"));
        // Emitted by hand, on a column other than the first, to show that the whole row opens the
        // document.
        emit list->treeView()->doubleClicked(noteRow);

        TestEditor *editor = nullptr;
        // The editor is a window of its own and not a child of the list, so it is looked for among
        // the top-level widgets.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<TestEditor *>(widget))
                editor = found;
        }
        QVERIFY(editor);
        std::unique_ptr<TestEditor> owned(editor);
        // The document is loaded after the window opens, so its id has to be waited for.
        QTRY_COMPARE(editor->id, QByteArray("n-mine"));

        // The save reloads the list, which keeps its rows as they were.
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        editor->actionSave->trigger();
        // The signal may arrive during trigger() or later. wait() alone would miss one that has
        // already come and run into its timeout.
        QVERIFY(reloaded.count() == 1 || reloaded.wait());
        QCOMPARE(rows(list),
            (QStringList { "c-orvi|company|Name|Orvi Software", "n-mine|note|Name|Shared Novák" }));
    }

    void whileARunWaits()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        // Becomes null when the list is deleted, which a plain pointer would not show.
        QPointer<DOCUMENTLIST_SEARCH> alive(list);
        run(list, "f_search_plus", "novák");

        // Looked at from inside the run, in the first wait for the server.
        QStringList offDuringRun;
        bool progressShown = false;
        bool searching = false;
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        QList<bool> busy;
        Busy::setHandler([&busy](bool on) { busy << on; });
        // Fires when an event loop next turns, which happens inside the run. It writes to locals
        // of this test; with the list as context it is cancelled if the list is deleted first.
        QTimer::singleShot(0, list, [&] {
            searching = list->isSearching();
            // The window is not shown, so the question is whether the bar would be visible if the
            // list were.
            progressShown = list->findChild<QProgressBar *>("f_search_progress")->isVisibleTo(list);
            for (QAction *a : list->findChildren<QAction *>()) {
                if (!a->isEnabled())
                    offDuringRun << a->text();
            }
            // Both are asked for in the middle of the run, when reloading or deleting the list
            // would take away the rows the run is adding to.
            list->reload();
            list->stop();
        });
        run(list, "f_search_plus", "novák");
        // Removed before the first comparison, because a failing one leaves the test and the
        // handler writes to a local list.
        Busy::setHandler({});
        QCOMPARE(busy, (QList<bool> { true, false }));
        QVERIFY(searching);
        QVERIFY(progressShown);
        for (const QString &text : QStringList { "Search", "Remove", "Narrow", "Clear list", "Delete item" })
            QVERIFY2(offDuringRun.contains(text), qPrintable(text));

        // The run went to its end; the reload and the stop waited for it.
        // The reload's turn is queued: it may come only after the run, when
        // the run needed no further wait for the server.
        QVERIFY(alive);
        // Three rows from the first run and three from the second: the stop did not cut the run
        // short.
        QCOMPARE(rows(list).size(), 6);
        QVERIFY(!list->isSearching());
        // The delayed reload is carried out once, and the list deletes itself afterwards.
        QTRY_COMPARE(reloaded.count(), 1);
        QTRY_VERIFY(!alive);
    }

    void stoppedIdleListGoes()
    {
        DOCUMENTLIST_SEARCH *list = makeList();
        QPointer<DOCUMENTLIST_SEARCH> alive(list);
        run(list, "f_search_plus", "novák");
        // A finished run must give back the actions it had switched off.
        for (QAction *a : list->findChildren<QAction *>()) {
            if (a->text() == "Delete item" || a->text() == "Search")
                QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        }
        // With no run to wait for, the list still goes by way of the event loop, not inside
        // stop(), so the caller can finish using it.
        list->stop();
        QTRY_VERIFY(!alive);
    }
};

QTEST_MAIN(tst_DocumentListSearch)
#include "tst_documentlist_search.moc"
