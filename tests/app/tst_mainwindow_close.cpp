/*
 * Follows ORVI windows through their end: a refused exit, a confirmed exit, and the closing of one
 * window while another stays open. DialogAnswerer answers the questions and records them, so a
 * test can check both the outcome and what was asked. QPointers show when a window or list is
 * really deleted, as opposed to hidden. Closing one of two windows only retires it at first, and
 * ORVI::retireDelay, shared by all windows, sets how long it lingers.
 */
#include "app/orvi.h"
#include "apptestsupport.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "storefixture.h"
#include "testeditor.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>
#include <QtTest>

// Ending the program, closing one of several windows, and what outlives a
// closed window.
class tst_MainWindowClose : public QObject
{
    Q_OBJECT

    StoreDb db;

    // Keeps just the yes/no questions, whose text is in initial, so other recorded dialogs do not
    // disturb the comparisons.
    static QStringList questionTexts()
    {
        QStringList texts;
        for (const DialogAnswerer::Question &question : DialogAnswerer::questions()) {
            if (question.kind == DialogAnswerer::YesNo)
                texts.append(question.initial.toString());
        }
        return texts;
    }

    // Editors have no parent window, so they are searched among the top-level widgets. Returns the
    // first one found, or nullptr, which also ends the loop in cleanup().
    static TestEditor *openEditor()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *editor = qobject_cast<TestEditor *>(widget))
                return editor;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        // "t" gets a list only, "note" an editor too. Registered once, as no test here changes the
        // plugins.
        AppTest::registerDoctype("t");
        AppTest::registerDoctype("note", true);
        AppTest::makeCaches();
    }

    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("close"));
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        MSettings::instance()->setValue(
            QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
        DialogAnswerer::startAnswering();
        // The delay is static and closingOneOfTwoRetiresIt() lowers it to 50, so it is set back
        // before each test.
        ORVI::retireDelay = 15000;
    }

    void cleanup()
    {
        AppTest::deleteWindows();
        // Editors outlive their windows and have to be removed separately. Each delete takes one
        // from the top-level widgets, so the loop ends.
        while (TestEditor *editor = openEditor())
            delete editor;
        DialogAnswerer::stopAnswering();
        // Dropped last, when no window or editor is left that could still use the database.
        db.drop();
    }

    void exitAsksFirst_data()
    {
        QTest::addColumn<bool>("throughAction");
        QTest::newRow("Exit action") << true;
        QTest::newRow("last window closed") << false;
    }

    void exitAsksFirst()
    {
        QFETCH(bool, throughAction);
        // Should the window be deleted despite the "no", the pointer becomes null and
        // QVERIFY(window) fails cleanly instead of using freed memory.
        QPointer<ORVI> window = new ORVI;
        window->show();
        DialogAnswerer::answerYesNo(false);
        if (throughAction)
            AppTest::action(window, QStringLiteral("Exit"))->trigger();
        else
            window->close();

        // Comparing the complete list also proves that the question came once and not twice.
        QCOMPARE(questionTexts(), QStringList { QStringLiteral("Do you really want to exit Orvi?") });
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isExiting());
        QCOMPARE(ORVI::windows(), QList<ORVI *> { window.data() });
    }

    void confirmedExitEndsTheProgram()
    {
        // Both windows open the saved tab once their start has run, so no
        // default tab comes in between.
        MSettings::instance()->setValue(
            QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("t") });
        auto *first = new ORVI;
        QPointer<ORVI> second = new ORVI;
        first->show();
        second->show();
        // The saved tab opens only after the event loop has run, so each window is waited for
        // before the exit starts.
        for (ORVI *window : { first, second.data() })
            QTRY_COMPARE(window->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"))->count(), 1);
        QVERIFY(AppTest::exitThrough(second));
        // Two windows are open, yet the question may come only once for the whole program.
        QCOMPARE(questionTexts(), QStringList { QStringLiteral("Do you really want to exit Orvi?") });
        // Each window showed "t", but the saved list has to hold it once, not once per window.
        QCOMPARE(MSettings::instance()->value(QStringLiteral("general/main-window-tabs")).toList(),
            QVariantList { QByteArray("t") });
    }

    void closingOneOfTwoRetiresIt()
    {
        // Short enough for the waiting checks at the end to see the window deleted.
        ORVI::retireDelay = 50;
        QPointer<ORVI> first = new ORVI;
        auto *second = new ORVI;
        first->show();
        second->show();
        first->newDocumentList("t");
        // The position in tabKeyList() is also the tab's index. If "t" is absent, indexOf() gives
        // -1, widget() returns nullptr and the check below fails.
        QPointer<DOCUMENTLIST> list
            = qobject_cast<DOCUMENTLIST *>(first->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"))
                                               ->widget(first->tabKeyList().indexOf("t")));
        QVERIFY(list);

        first->newDocument("note");
        QPointer<TestEditor> editor = openEditor();
        QVERIFY(editor);
        QVERIFY(!editor->parent());
        // The form becomes enabled only after events have run, so the text is typed after that.
        QTRY_VERIFY(editor->testForm->isEnabled());
        editor->testForm->name->setText(QStringLiteral("typed and not saved"));

        // The deferred start may have opened a project tree beside the list.
        QVariantList keys;
        // Copied into a QVariantList, the type read back from the settings, so the saved tabs can
        // be compared with whatever was open at closing time.
        for (const QByteArray &key : first->tabKeyList())
            keys.append(key);
        QVERIFY(keys.contains(QByteArray("t")));
        first->close();
        // Another window remains, so closing this one does not end the program and must not ask.
        QVERIFY(questionTexts().isEmpty());
        // Retiring takes effect at once: hidden and out of windows(), while the object itself
        // still exists until the delay is over.
        QVERIFY(first->isRetired());
        QVERIFY(first->isHidden());
        QCOMPARE(ORVI::windows(), QList<ORVI *> { second });
        QCOMPARE(MSettings::instance()->value(QStringLiteral("general/main-window-tabs")).toList(), keys);

        QTRY_VERIFY(first.isNull());
        QTRY_VERIFY(list.isNull());
        // The list went with its window, but the editor has to survive with its unsaved text.
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->testForm->name->text(), QStringLiteral("typed and not saved"));
        QVERIFY(second->isVisible());
        QVERIFY(!second->isExiting());
    }

    void hiddenToolBarStaysHidden()
    {
        auto *window = new ORVI;
        auto *bar = window->findChild<QToolBar *>(QStringLiteral("toolbar-orvi-add"));
        QVERIFY(bar);
        window->show();
        QVERIFY(bar->isVisible());
        bar->toggleViewAction()->trigger();
        // isHidden() reports the bar's own state, whereas isVisible() would also be false if just
        // the window were hidden.
        QVERIFY(bar->isHidden());
        // The layout has to be stored on the way out, as the next window can learn of the hidden
        // bar only from the settings.
        QVERIFY(AppTest::exitThrough(window));

        ORVI again;
        again.show();
        QVERIFY(again.findChild<QToolBar *>(QStringLiteral("toolbar-orvi-add"))->isHidden());
        // A second bar as a counter-check: only the bar that was switched off may be missing.
        QVERIFY(again.findChild<QToolBar *>(QStringLiteral("toolbar-orvi-lists"))->isVisible());
    }
};

QTEST_MAIN(tst_MainWindowClose)
#include "tst_mainwindow_close.moc"
