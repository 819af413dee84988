#include "app/newversioncheck.h"
#include "app/orvi.h"
#include "app/startup.h"
#include "dashboard/dashboard.h"
#include "dashboardfixture.h"
#include "database/clock.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "document/formlist_email.h"
#include "document/formlist_phone.h"
#include "lists/documentlist.h"
#include "mail/mailstore.h"
#include "mailclient/document_mail_sender.h"
#include "mailclient/mail_message.h"
#include "mailclient/mail_message_edit.h"
#include "mailclient/mail_widget.h"
#include "preferences/preferences.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "timetracking/timetracker_window.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"
#include "wizard/initwizard.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

// Every window of the program as a window manager frames it on a screen of
// a size users start with (run-test.sh gives the program an X server of
// ORVI_TEST_SCREEN with openbox): the frame, title bar included, lies inside
// the screen's available geometry when the window first shows, once its
// content is there, and when a later start restores a size saved on a
// larger screen.
class tst_WindowJourney : public QObject
{
    Q_OBJECT

    DashboardDb db;
    QTemporaryDir mailFolder;

    // The frame as the window system has it: a widget reads its own frame
    // again only when it moves or resizes.
    static QRect frameOf(const QWidget *window)
    {
        return window->windowHandle() ? window->windowHandle()->frameGeometry() : window->frameGeometry();
    }

    // Whether the window manager has framed window and the frame settled
    // inside the available geometry; else why not.
    static QString outsideScreen(QWidget *shown)
    {
        QPointer<QWidget> window(shown);
        const QRect available = window->screen()->availableGeometry();
        const auto framedInside = [window, available] {
            return !window
                || (window->isVisible() && frameOf(window) != window->geometry()
                    && available.contains(frameOf(window)));
        };
        // On a busy machine the window manager can take many seconds to
        // frame a window that just mapped.
        if (QTest::qWaitFor(framedInside, 30000) || !window)
            return window ? QString() : QStringLiteral("the window closed");
        const QRect frame = frameOf(window);
        return QStringLiteral("%1 (%2): frame %3,%4 %5x%6, available %7,%8 %9x%10%11")
            .arg(window->metaObject()->className(), window->windowTitle())
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(available.x())
            .arg(available.y())
            .arg(available.width())
            .arg(available.height())
            .arg(frame == window->geometry() ? QStringLiteral(", not framed") : QString());
    }

    static QTabWidget *tabs(ORVI *window)
    {
        return window->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"));
    }

    // A main window whose deferred start has ended (with the owner check:
    // no wizard, the owner is set).
    static ORVI *startedWindow()
    {
        auto *window = new ORVI;
        window->show();
        if (!QTest::qWaitFor([window] { return window->findChild<NEWVERSIONCHECK *>() != nullptr; }, 30000))
            qWarning("the deferred start did not end");
        return window;
    }

    static QList<QByteArray> editorDoctypes()
    {
        QList<QByteArray> doctypes;
        for (const QByteArray &doctype : DOCUMENT_PLUGINS::doctypes()) {
            if (DOCUMENT *editor = DOCUMENT::create(nullptr, doctype)) {
                doctypes.append(doctype);
                delete editor;
            }
        }
        return doctypes;
    }

    // Content for every list, the tree and the dashboard: more than any of
    // them shows without scrolling, written in one request.
    bool fill()
    {
        QVariantList docs;
        const auto doc = [&docs](const QString &id, const char *doctype, QVariantMap fields) {
            fields.insert(QStringLiteral("_id"), id);
            fields.insert(QStringLiteral("doctype"), QLatin1String(doctype));
            docs.append(fields);
        };
        for (int i = 0; i < 40; ++i) {
            const QString n = QString::number(i);
            doc("p" + n, "person",
                { { "firstname", QStringLiteral("Person %1").arg(i) }, { "surname", "Müller-Lüdenscheidt" },
                    { "email", QVariantList { QVariantMap { { "email", "p@example.org" } } } } });
            doc("c" + n, "company", { { "name", QStringLiteral("Company %1 of a long name").arg(i) } });
            doc("j" + n, "project", { { "name", QStringLiteral("Project %1").arg(i) } });
            doc("lj" + n, "link",
                { { "id1", "root" }, { "doctype1", "project" }, { "id2", "j" + n },
                    { "doctype2", "project" } });
            doc("t" + n, "task",
                { { "name", QStringLiteral("Task of today %1").arg(i) }, { "enddate", "2014-05-29T10:00:00" },
                    { "status", "inprogress" },
                    { "description", "A task with a description that takes room" } });
            doc("u" + n, "task",
                { { "name", QStringLiteral("Task of tomorrow %1").arg(i) },
                    { "enddate", "2014-05-30T10:00:00" }, { "status", "inprogress" } });
            doc("e" + n, "event",
                { { "name", QStringLiteral("Event this week %1").arg(i) },
                    { "datetime", "2014-06-02T09:00:00" } });
            doc("n" + n, "note",
                { { "name", QStringLiteral("Pinned note %1").arg(i) }, { "dashboard", true } });
        }
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(db.name));
        request->post("_bulk_docs", { { "docs", docs } });
        return db.exists("p39") && db.exists("n39");
    }

    // The top row of a document in a tree or list view; invalid when none.
    static QModelIndex topRow(QAbstractItemModel *model, const QByteArray &id,
        const QModelIndex &parent = QModelIndex(), int role = Qt::UserRole)
    {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(role).toByteArray() == id)
                return index;
        }
        return QModelIndex();
    }

    // Whether every shown row's text of a column fits its width.
    static bool cellsFit(QTreeView *view, int column)
    {
        const QAbstractItemView *cells = view;
        return view->header()->sectionSize(column) >= cells->sizeHintForColumn(column);
    }

    // Saves a picture of the window for a look by eye (ORVI_TEST_SHOTS).
    static void keepPicture(QWidget *window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("ORVI_TEST_SHOTS");
        if (!folder.isEmpty())
            window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (ORVI_TEST_SCREEN, see run-test.sh)");
        if (QStyle *style = STARTUP::createStyle())
            QApplication::setStyle(style);
        QVERIFY(mailFolder.isValid());
        MailStore::setStoreFolder(mailFolder.path());
        DOCTYPES::registerAll();
        STARTUP::setServices();
        // The window manager frames a first window: only then are frames
        // known.
        QWidget probe;
        probe.show();
        QVERIFY2(QTest::qWaitFor([&probe] { return frameOf(&probe) != probe.geometry(); }, 30000),
            "no window manager frames the windows");
    }

    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("windowjourney"));
        db.put("root", "project", { { "name", "Root" } });
        Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(7, 0)));
        MSettings::instance()->setValue(QStringLiteral("general/run-init-wizard"), false);
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<DOCUMENT *>(widget) || qobject_cast<MAIL_MESSAGE_EDIT *>(widget)
                || qobject_cast<TIMETRACKER_window *>(widget))
                windows.append(widget);
        }
        for (const QPointer<QWidget> &window : qAsConst(windows))
            delete window.data();
        const QList<ORVI *> mainWindows = ORVI::windows();
        for (ORVI *window : mainWindows)
            delete window;
        DialogAnswerer::stopAnswering();
        Clock::reset();
        db.drop();
    }

    // A new user's main window, then every list, the tree, the dashboard
    // and the mail tab opened in it and filled, and the preferences taken
    // with OK, which fills everything again.
    void mainWindowStaysOnTheScreen()
    {
        QVERIFY(fill());
        QPointer<ORVI> window = startedWindow();
        QString outside = outsideScreen(window);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));

        const QList<QByteArray> keys { "dashboard", "tree", "person", "company", "project", "task", "event",
            "note", "file", "report", "timesheet", "timetracker", "zone", "user", "column", "conflict",
            "mail" };
        for (const QByteArray &key : keys) {
            window->newDocumentList(key);
            QWidget *tab = tabs(window)->currentWidget();
            QVERIFY2(tabs(window)->count() > 0 && window->tabKeyList().contains(key), key.constData());
            if (auto *list = qobject_cast<DOCUMENTLIST *>(tab)) {
                QVERIFY(QTest::qWaitFor([list] { return !list->isFilling(); }, 60000));
            } else if (auto *dashboard = qobject_cast<DASHBOARD *>(tab)) {
                // Read once more: the first read may have ended already.
                QSignalSpy read(dashboard, &DASHBOARD::readFinished);
                dashboard->reload();
                QVERIFY(read.wait(120000));
            }
            outside = outsideScreen(window);
            QVERIFY2(outside.isEmpty(), qPrintable(key + ": " + outside));
        }

        // Preferences, OK: the dashboard fills again in the room it has.
        tabs(window)->setCurrentIndex(window->tabKeyList().indexOf("dashboard"));
        auto *dashboard = qobject_cast<DASHBOARD *>(tabs(window)->currentWidget());
        QVERIFY(dashboard);
        QSignalSpy read(dashboard, &DASHBOARD::readFinished);
        QString dialogOutside = QStringLiteral("no dialog");
        DialogAnswerer::answerDialog([&dialogOutside](QDialog *dialog) {
            dialog->show();
            dialogOutside = outsideScreen(dialog);
            dialog->accept();
        });
        QAction *preferences = nullptr;
        for (QAction *action : window->findChildren<QAction *>()) {
            if (action->text() == QLatin1String("Preferences"))
                preferences = action;
        }
        QVERIFY(preferences);
        preferences->trigger();
        QVERIFY2(dialogOutside.isEmpty(), qPrintable(dialogOutside));
        QVERIFY(read.count() > 0 || read.wait(120000));
        for (int i = 0; i < 3; ++i)
            QTest::qWait(0);
        outside = outsideScreen(window);
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("after the preferences: ") + outside));
    }

    // What the tabs show is what is true now: a project deleted in its
    // list leaves the tree, one moved onto an empty project shows under it,
    // a stale row says that its document was deleted; and the columns of
    // the tree and of an editor's mail and phone lists fit what they show.
    void viewsFollowChangesAndColumnsFitTheirContent()
    {
        QVERIFY(fill());
        db.put("pl", "person",
            { { "firstname", "Olga" }, { "surname", "Office" },
                { "email",
                    QVariantList {
                        QVariantMap { { "email", "office@capeverde-shipping-and-trading.example.org" } } } },
                { "phone",
                    QVariantList { QVariantMap { { "phone", "+238 261 55 55 55 extension 1234" } } } } });
        QPointer<ORVI> window = startedWindow();
        window->resize(1280, 800);

        window->newDocumentList("tree");
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(window)->currentWidget());
        QVERIFY(tree);
        QSortFilterProxyModel *proxy = tree->proxyModel();
        QTreeView *treeView = nullptr;
        for (QTreeView *view : tree->findChildren<QTreeView *>()) {
            if (view->model() == proxy)
                treeView = view;
        }
        QVERIFY(treeView);
        QVERIFY(QTest::qWaitFor(
            [&] { return proxy->rowCount() >= 40 && !tree->treeModel()->isReading(); }, 60000));
        QTRY_VERIFY(cellsFit(treeView, 0));

        window->newDocumentList("project");
        auto *projects = qobject_cast<DOCUMENTLIST *>(tabs(window)->currentWidget());
        QVERIFY(projects);
        QVERIFY(QTest::qWaitFor([projects] { return !projects->isFilling(); }, 60000));
        const QModelIndex j0 = topRow(projects->treeView()->model(), "j0");
        QVERIFY(j0.isValid());
        projects->treeView()->selectionModel()->select(
            j0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        DialogAnswerer::answerDialog([](QDialog *dialog) { dialog->accept(); });
        QVERIFY(QMetaObject::invokeMethod(projects, "slotDel"));
        QVERIFY(!db.exists("j0"));
        tabs(window)->setCurrentWidget(tree);
        QTRY_VERIFY(!topRow(proxy, "j0", {}, PROJECTTREE_model::IdRole).isValid());

        // j2 moved onto j1, which has no children, as the view's drag does.
        QTRY_VERIFY(!tree->treeModel()->isReading() && !tree->treeModel()->isBusy()
            && !proxy->hasChildren(topRow(proxy, "j1", {}, PROJECTTREE_model::IdRole)));
        const QModelIndex j2 = topRow(proxy, "j2", {}, PROJECTTREE_model::IdRole);
        const QModelIndex j1 = topRow(proxy, "j1", {}, PROJECTTREE_model::IdRole);
        QVERIFY(j1.isValid() && j2.isValid());
        QScopedPointer<QMimeData> drag(proxy->mimeData({ j2 }));
        const QPersistentModelIndex source(proxy->mapToSource(j2));
        QVERIFY(proxy->dropMimeData(drag.data(), Qt::MoveAction, -1, -1, j1));
        QVERIFY(tree->treeModel()->lockJob(tree->treeModel()->jobId()));
        tree->treeModel()->removeRows(source.row(), 1, source.parent());
        tree->treeModel()->unlockJob();
        const QModelIndex target = topRow(proxy, "j1", {}, PROJECTTREE_model::IdRole);
        QVERIFY(proxy->hasChildren(target));
        treeView->expand(target);
        QTRY_VERIFY(
            topRow(proxy, "j2", topRow(proxy, "j1", {}, PROJECTTREE_model::IdRole), PROJECTTREE_model::IdRole)
                .isValid());
        QTRY_VERIFY(cellsFit(treeView, 0));
        keepPicture(window, QStringLiteral("tree-after-delete-and-move"));

        // A row whose document another program deleted.
        QVERIFY(db.remove("j3"));
        const QModelIndex stale = topRow(proxy, "j3", {}, PROJECTTREE_model::IdRole);
        QVERIFY(stale.isValid());
        QVERIFY(QMetaObject::invokeMethod(tree, "slotEdit", Q_ARG(QModelIndex, stale)));
        bool told = false;
        for (const DialogAnswerer::Question &question : DialogAnswerer::questions())
            told = told || question.initial.toString() == QLatin1String("This document was deleted.");
        QVERIFY(told);
        QTRY_VERIFY(!topRow(proxy, "j3", {}, PROJECTTREE_model::IdRole).isValid());

        // The person's mail and phone columns fit their rows.
        DOCUMENT *editor = DOCUMENT::create(nullptr, "person");
        QVERIFY(editor);
        editor->show();
        editor->slotLoad("pl");
        for (FORMLIST *list : { static_cast<FORMLIST *>(editor->findChild<FORMLIST_EMAIL *>()),
                 static_cast<FORMLIST *>(editor->findChild<FORMLIST_PHONE *>()) }) {
            QVERIFY(list);
            auto *view = list->findChild<QTreeView *>();
            QVERIFY(view && view->model());
            // On a tab of its own: shown as the user would.
            for (QTabWidget *pages : editor->findChildren<QTabWidget *>()) {
                for (int page = 0; page < pages->count(); ++page) {
                    if (pages->widget(page)->isAncestorOf(list))
                        pages->setCurrentIndex(page);
                }
            }
            QTRY_VERIFY(view->isVisible());
            QTRY_VERIFY2(cellsFit(view, 0), qPrintable(list->metaObject()->className()));
        }
        keepPicture(editor, QStringLiteral("person-editor-mail-and-phones"));
        QString outside = outsideScreen(editor);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        outside = outsideScreen(window);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
    }

    // Every editor, empty and with a stored document; from the person's
    // "Send by email" the sender's dialog and the composer it opens.
    void editorsAndTheComposerStayOnTheScreen()
    {
        QVERIFY(fill());
        QPointer<ORVI> window = startedWindow();
        for (const QByteArray &doctype : editorDoctypes()) {
            const QByteArray id = "stored-" + doctype;
            db.put(id, doctype,
                { { "name", QStringLiteral("A stored %1").arg(QString::fromLatin1(doctype)) },
                    { "description", QStringLiteral("A description of some length. ").repeated(20) } });
            QPointer<DOCUMENT> editor = DOCUMENT::create(nullptr, doctype);
            editor->show();
            editor->slotLoad(QByteArray(), QByteArray());
            QString outside = outsideScreen(editor);
            QVERIFY2(outside.isEmpty(), qPrintable(doctype + " new: " + outside));
            // The user editor opens logins of the server, not documents.
            if (doctype != "user") {
                editor->slotLoad(id, QByteArray());
                outside = outsideScreen(editor);
                QVERIFY2(outside.isEmpty(), qPrintable(doctype + " stored: " + outside));
            }
            delete editor;
        }

        QPointer<DOCUMENT> person = DOCUMENT::create(nullptr, "person");
        person->show();
        person->slotLoad("p1", QByteArray());
        QString outside = outsideScreen(person);
        QVERIFY2(outside.isEmpty(), qPrintable("person p1: " + outside));

        QString senderOutside = QStringLiteral("no dialog");
        DialogAnswerer::answerDialog([&senderOutside](QDialog *dialog) {
            dialog->show();
            senderOutside = outsideScreen(dialog);
            dialog->accept();
        });
        QVERIFY(QMetaObject::invokeMethod(person, "slotEmail"));
        QVERIFY2(senderOutside.isEmpty(), qPrintable(senderOutside));
        MAIL_MESSAGE_EDIT *composer = nullptr;
        QVERIFY(QTest::qWaitFor([&composer] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<MAIL_MESSAGE_EDIT *>(widget); found && found->isVisible())
                    composer = found;
            }
            return composer != nullptr;
        }));
        outside = outsideScreen(composer);
        QVERIFY2(outside.isEmpty(), qPrintable("composer: " + outside));
    }

    // The mail viewer of a maximised main window: the body of a message
    // has at least the room the list of messages has.
    void mailViewerHasRoomInAMaximisedWindow()
    {
        QPointer<ORVI> window = startedWindow();
        window->showMaximized();
        window->newDocumentList("mail");
        auto *mail = qobject_cast<MAIL_widget *>(tabs(window)->currentWidget());
        QVERIFY(mail);
        auto *viewer = mail->findChild<MAIL_message *>(QStringLiteral("f_message_widget"));
        auto *messages = mail->findChild<QWidget *>(QStringLiteral("f_view_messages"));
        QVERIFY(viewer && messages);
        const QRect available = window->screen()->availableGeometry();
        QVERIFY(QTest::qWaitFor([&] { return frameOf(window).height() >= available.height() - 2; }, 10000));
        QTest::qWait(0);
        QVERIFY2(viewer->height() >= messages->height(),
            qPrintable(QStringLiteral("viewer %1 px, messages %2 px")
                           .arg(viewer->height())
                           .arg(messages->height())));
    }

    // The preferences and the wizard, on each of the wizard's first pages.
    void preferencesAndTheWizardStayOnTheScreen()
    {
        QPointer<ORVI> window = startedWindow();
        {
            PREFERENCES preferences(window);
            preferences.show();
            const QString outside = outsideScreen(&preferences);
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        }
        // Each page of a form, entered as the road to it enters it: the
        // long introductions come with the entering.
        INITWIZARD wizard(window, Qt::WindowFlags());
        const QList<QPair<int, const char *>> pages { { INITWIZARD::PageIntro, nullptr },
            { INITWIZARD::PageType, nullptr }, { INITWIZARD::PageLocalDb, "f_type_existing" },
            { INITWIZARD::PageRemoteDb, "f_type_remote" }, { INITWIZARD::PageUserSelect, nullptr },
            { INITWIZARD::PageUserNew, nullptr } };
        for (const auto &page : pages) {
            if (page.second)
                wizard.setField(QLatin1String(page.second), true);
            wizard.setStartId(page.first);
            wizard.restart();
            wizard.show();
            const QString outside = outsideScreen(&wizard);
            QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page.first) + outside));
        }
    }

    // Sizes saved on a larger screen: the next start brings the main
    // window, the editors and the time tracker onto this one.
    void aRestartBringsSavedOversizedWindowsOnTheScreen()
    {
        MSettings *settings = MSettings::instance();
        const QSize huge(2600, 1900);
        settings->setValue(QStringLiteral("general/ORVIsize"), huge);
        settings->setValue(QStringLiteral("general/TIMETRACKER_windowsize"), huge);
        const QList<QByteArray> doctypes = editorDoctypes();
        for (const QByteArray &doctype : doctypes)
            settings->setValue(
                QStringLiteral("general/document_%1size").arg(QString::fromLatin1(doctype)), huge);
        settings->setValue(
            QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("dashboard") });

        QPointer<ORVI> window = startedWindow();
        QString outside = outsideScreen(window);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        for (const QByteArray &doctype : doctypes) {
            QPointer<DOCUMENT> editor = DOCUMENT::create(nullptr, doctype);
            editor->show();
            outside = outsideScreen(editor);
            QVERIFY2(outside.isEmpty(), qPrintable(doctype + ": " + outside));
            delete editor;
        }
        TIMETRACKER_window::showWindow();
        TIMETRACKER_window *tracker = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<TIMETRACKER_window *>(widget))
                tracker = found;
        }
        QVERIFY(tracker);
        outside = outsideScreen(tracker);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
    }
};

QTEST_MAIN(tst_WindowJourney)
#include "tst_window_journey.moc"
