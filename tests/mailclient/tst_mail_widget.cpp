/*
 * Runs the whole mail tab against local test servers and compares three places: the tab's views,
 * the MailStore and what the servers hold. init() clears the servers and builds a new window with
 * a MAIL_widget; a case then delivers messages, adds an account, refreshes and selects a folder
 * before it acts on the list. Requests run through the event loop, so results are polled with QTRY
 * macros, and isBusy() together with the status bar's monitor tells when work has ended. Dialogs
 * are answered by DialogAnswerer, whose answers are set up before the action that opens them.
 */
#include "mail/mailstore.h"
#include "mailclient/mail_folders_view.h"
#include "mailclient/mail_message.h"
#include "mailclient/mail_messages_view.h"
#include "mailclient/mail_statusbar.h"
#include "mailclient/mail_widget.h"
#include "mailservers.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QtTest>

// The mail tab against the test servers: folders, the list, refreshes and
// the local changes it pushes at once.
class tst_MailWidget : public QObject
{
    Q_OBJECT

private:
    // Built anew by init(). The tab is constructed on this window, and cleanup() deletes the
    // window alone.
    QWidget *m_window = nullptr;
    MAIL_widget *m_tab = nullptr;

    // Goes from path to folder id through the store, then to an index of the folder model, so the
    // folder must already be known locally; for server folders that means calling refresh() first.
    // A failed check leaves this helper alone: the calling case runs on with the failure recorded.
    void selectFolder(const MailAccountId &account, const QString &path)
    {
        MAIL_folders_view *folders = m_tab->foldersView();
        const QModelIndex i
            = folders->folderModel()->indexFromFolderId(MailStore::instance()->folderByPath(account, path));
        QVERIFY(i.isValid());
        folders->setCurrentIndex(i);
    }
    // Returns when the tab is no longer busy, or fails after 30 seconds. An account that cannot
    // log in ends the wait as well, which the refused login case uses.
    void refresh()
    {
        m_tab->action(QStringLiteral("Refresh"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isBusy(), 30000);
    }
    // Replaces the selection by the rows whose first column is one of the subjects. Rows sharing a
    // subject are all taken, and a subject not in the list selects nothing, without an error.
    void selectRows(const QStringList &subjects)
    {
        MAIL_messages_view *view = m_tab->messagesView();
        view->clearSelection();
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QModelIndex i = view->model()->index(r, 0);
            if (subjects.contains(i.data().toString()))
                view->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Reads the subjects from the raw stored mails and sorts them, so that callers can compare
    // without knowing the order in which the server keeps them.
    static QStringList subjects(const QList<MailServers::Stored> &stored)
    {
        QStringList s;
        for (const auto &m : stored)
            s.append(MailMessage::fromRfc2822(m.bytes).subject());
        s.sort();
        return s;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // A failure here ends the run before the first case, with the servers' own error as the
        // message.
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    void init()
    {
        // The servers are reset before the tab is built, so that it starts without the mails and
        // accounts of the case before.
        MailServers::instance()->resetForCase();
        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("window"));
        m_tab = new MAIL_widget(m_window);
        m_window->resize(900, 700);
        m_window->show();
    }
    void cleanup()
    {
        // The window goes first, and then the answering some cases switched on is stopped, so it
        // does not reach into the next case.
        delete m_window;
        DialogAnswerer::stopAnswering();
    }

    void listsTwentyAndGetsMoreOnRequest()
    {
        MailServers *servers = MailServers::instance();
        // 80 messages are four times what one retrieval lists, so there is still more to get after
        // the second one.
        for (int i = 0; i < 80; ++i)
            servers->deliver(QStringLiteral("INBOX"),
                MailServers::message(QStringLiteral("M%1").arg(i), QStringLiteral("a@x.org"), "x", 80 - i));
        servers->deliver(QStringLiteral("Projects"), MailServers::message(QStringLiteral("Plan")));
        // The server separates folder levels with a dot; the store writes the same folder as
        // Projects/Sub.
        servers->createFolder(QStringLiteral("Projects.Sub"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        // The account shows up in the tree before the first refresh; its folders come with the
        // refresh.
        QTRY_COMPARE(m_tab->foldersView()->model()->rowCount(), 1);
        refresh();
        QCOMPARE(m_tab->statusBar()->currentMessage(), QStringLiteral("Messages retrieved"));

        // The tree: the account, INBOX and Projects with its child.
        QAbstractItemModel *tree = m_tab->foldersView()->model();
        const QModelIndex accountItem = tree->index(0, 0);
        QCOMPARE(tree->rowCount(accountItem), 2);
        QCOMPARE(tree->index(0, 0, accountItem).data().toString(), QStringLiteral("INBOX"));
        const QModelIndex projects = tree->index(1, 0, accountItem);
        QCOMPARE(projects.data().toString(), QStringLiteral("Projects"));
        QCOMPARE(tree->index(0, 0, projects).data().toString(), QStringLiteral("Sub"));

        QAction *more = m_tab->action(QStringLiteral("Get more messages"));
        selectFolder(account, QStringLiteral("INBOX"));
        // The refresh listed the first 20 of the 80, and each further request adds 20, giving 40
        // below.
        QCOMPARE(m_tab->messagesView()->model()->rowCount(), 20);
        QVERIFY(more->isEnabled());
        more->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isBusy(), 30000);
        QCOMPARE(m_tab->messagesView()->model()->rowCount(), 40);
        selectFolder(account, QStringLiteral("Projects"));
        QCOMPARE(m_tab->messagesView()->model()->rowCount(), 1);
        // The one message in Projects is listed, so there is nothing more to get and the action is
        // off for this folder, though it was on for INBOX.
        QVERIFY(!more->isEnabled());
    }

    void runsOneRefreshAtATime()
    {
        MailServers *servers = MailServers::instance();
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("One")));
        servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        QAction *refreshAction = m_tab->action(QStringLiteral("Refresh"));
        // Both triggers come without an event loop turn between them, so the first request is
        // still running when the second arrives. The second must be dropped, not queued: the
        // monitor counts one.
        refreshAction->trigger();
        refreshAction->trigger();
        QCOMPARE(m_tab->statusBar()->monitor()->count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isBusy(), 30000);
        QCOMPARE(m_tab->statusBar()->monitor()->count(), 0);
    }

    void refreshWithoutAccountsLeavesTheTabFree()
    {
        m_tab->action(QStringLiteral("Refresh"))->trigger();
        // Checked at once, without a wait: with no account there is no request whose end could
        // free the tab later.
        QVERIFY(!m_tab->isBusy());
        QCOMPARE(m_tab->statusBar()->monitor()->count(), 0);
    }

    void pushesMarksMovesAndDeletionsAtOnce()
    {
        MailServers *servers = MailServers::instance();
        for (const char *s : { "Keep", "Flag", "Move", "Delete" })
            servers->deliver(QStringLiteral("INBOX"), MailServers::message(QString::fromLatin1(s)));
        servers->createFolder(QStringLiteral("Projects"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        refresh();
        selectFolder(account, QStringLiteral("INBOX"));
        QCOMPARE(m_tab->messagesView()->model()->rowCount(), 4);

        selectRows({ QStringLiteral("Flag") });
        m_tab->action(QStringLiteral("Mark"))->trigger();
        // The lambda asks the server anew on each poll until one stored message carries the flag.
        // The size is part of the condition so that a push which lost or doubled a message would
        // not pass.
        QTRY_VERIFY_WITH_TIMEOUT(
            servers->stored(QStringLiteral("INBOX")).size() == 4 &&
                [&] {
                    for (const auto &s : servers->stored(QStringLiteral("INBOX")))
                        if (s.flags.contains(QLatin1Char('F')))
                            return true;
                    return false;
                }(),
            20000);

        selectRows({ QStringLiteral("Move") });
        // The chooser opens inside the trigger() further down, so the answer has to be in place
        // before it.
        DialogAnswerer::startAnswering();
        const MailFolderId target = MailStore::instance()->folderByPath(account, QStringLiteral("Projects"));
        // The cast is unchecked: the next dialog to open has to be the MAIL_select_folder. The
        // target id is copied into the lambda, and accepting with that folder current is what
        // picks it.
        DialogAnswerer::answerDialog([target](QDialog *d) {
            auto *chooser = static_cast<MAIL_select_folder *>(d);
            chooser->view()->setCurrentIndex(chooser->view()->folderModel()->indexFromFolderId(target));
            d->accept();
        });
        m_tab->action(QStringLiteral("Move..."))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(
            subjects(servers->stored(QStringLiteral("Projects"))), QStringList { "Move" }, 20000);

        // The server can hold the moved message before the tab has finished its own part. Counting
        // rows and selecting the next message therefore wait for the end of all requests.
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isBusy() && m_tab->statusBar()->monitor()->count() == 0, 20000);
        // Four listed less the moved one, without a refresh.
        QCOMPARE(m_tab->messagesView()->model()->rowCount(), 3);
        selectRows({ QStringLiteral("Delete") });
        // These two checks separate a selection that went wrong from a deletion that did;
        // otherwise both would end in the timeout below.
        QCOMPARE(m_tab->messagesView()->selectedMessageIds().size(), 1);
        QVERIFY(m_tab->action(QStringLiteral("Delete"))->isEnabled());
        m_tab->action(QStringLiteral("Delete"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(
            subjects(servers->stored(QStringLiteral("INBOX"))), (QStringList { "Flag", "Keep" }), 20000);
        QCOMPARE(m_tab->messagesView()->model()->rowCount(), 2);
    }

    void createsAndExcludesFolders()
    {
        MailServers *servers = MailServers::instance();
        servers->createFolder(QStringLiteral("Projects"));
        servers->createFolder(QStringLiteral("Projects.Sub"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MAIL_folders_view *folders = m_tab->foldersView();
        // Nothing is selected yet, so none of the folder actions has something to work on.
        for (QAction *a : { folders->createAction(), folders->deleteAction(), folders->renameAction(),
                 folders->excludeAction() })
            QVERIFY(!a->isEnabled());
        refresh();

        // Excluding a folder takes its children along.
        selectFolder(account, QStringLiteral("Projects"));
        QVERIFY(folders->excludeAction()->isEnabled());
        QVERIFY(folders->deleteAction()->isEnabled());
        folders->excludeAction()->trigger();
        // The folders are read from the store again, so the check sees what was saved and not what
        // the view shows.
        for (const QString &path : { QStringLiteral("Projects"), QStringLiteral("Projects/Sub") })
            QVERIFY(!MailFolder(MailStore::instance()->folderByPath(account, path))
                         .hasStatus(MailFolder::SynchronizationEnabled));
        // The same action now offers the way back.
        QCOMPARE(folders->excludeAction()->text(), QStringLiteral("Include folder to synchronization"));
        QVERIFY(MailFolder(MailStore::instance()->folderByPath(account, QStringLiteral("INBOX")))
                    .hasStatus(MailFolder::SynchronizationEnabled));

        // A folder made inside the selected one, on the server and in the tree.
        DialogAnswerer::startAnswering();
        // The text waits for the name dialog that createAction() opens. With Projects still
        // selected, the new folder becomes Projects/Archive.
        DialogAnswerer::answerText(QStringLiteral("Archive"));
        folders->createAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            MailStore::instance()->folderByPath(account, QStringLiteral("Projects/Archive")).isValid(),
            20000);
        // All requests have to be over here, or the zero expected after the blank name would prove
        // nothing.
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->statusBar()->monitor()->count(), 0, 20000);
        // A name of blanks only makes nothing.
        DialogAnswerer::answerText(QStringLiteral("   "));
        folders->createAction()->trigger();
        // No wait is needed: a request that was started is counted as soon as trigger() returns,
        // as runsOneRefreshAtATime() shows.
        QCOMPARE(m_tab->statusBar()->monitor()->count(), 0);
    }

    void reportsRefusedLoginsOnceAndStaysFree_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("imap") << "imap4";
        QTest::newRow("pop3") << "pop3";
    }
    void reportsRefusedLoginsOnceAndStaysFree()
    {
        QFETCH(QString, service);
        TestSupport::MessageLog log;
        // The last argument is the password the server is to refuse.
        MailServers::instance()->addAccount(
            service, QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("wrong"));
        QStringList shown;
        // The status line is overwritten as the refresh goes on, so the texts are collected as
        // they appear. The refusal can then be counted even though the final text is another one.
        connect(m_tab->statusBar(), &QStatusBar::messageChanged, this,
            [&shown](const QString &t) { shown.append(t); });
        refresh();
        QVERIFY2(
            shown.filter(QStringLiteral("AUTHENTICATIONFAILED")).size() == 1, qPrintable(shown.join('|')));
        QCOMPARE(m_tab->statusBar()->currentMessage(), QStringLiteral("Messages retrieving failed"));
        // The message must appear once per refresh, however many steps of it run into the refused
        // login.
        QCOMPARE(log.allText().count(QStringLiteral(
                     "Login to mail account failed. Please, fill the correct password in preferences.")),
            1);
        // The tab is free for the next refresh.
        shown.clear();
        refresh();
        // The start text shows that the second refresh really ran: a tab still marked busy would
        // have ignored the trigger.
        QVERIFY(shown.contains(QStringLiteral("Retrieving messages from all accounts")));
    }

    void sortsSizesAsNumbersAndFindsInTopRows()
    {
        MailServers *servers = MailServers::instance();
        // The bodies have 3000, 1 and 900 bytes. Compared as text, "3000" comes before "900", so
        // the expected order needs a comparison by number.
        servers->deliver(QStringLiteral("INBOX"),
            MailServers::message(QStringLiteral("Big"), QStringLiteral("a@x.org"), QByteArray(3000, 'x')));
        servers->deliver(QStringLiteral("INBOX"),
            MailServers::message(QStringLiteral("Small"), QStringLiteral("b@x.org"), "x"));
        servers->deliver(QStringLiteral("INBOX"),
            MailServers::message(
                QStringLiteral("Re: Middle"), QStringLiteral("c@x.org"), QByteArray(900, 'x')));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        refresh();
        selectFolder(account, QStringLiteral("INBOX"));
        MAIL_messages_view *view = m_tab->messagesView();
        view->sortByColumn(6, Qt::AscendingOrder);
        QStringList order;
        for (int r = 0; r < 3; ++r)
            order.append(view->model()->index(r, 0).data().toString());
        QCOMPARE(order, (QStringList { "Small", "Re: Middle", "Big" }));

        // The search ignores case: "re:" finds "Re: Middle" and hides the other two rows.
        view->slotFind(QStringLiteral("re:"));
        int shown = 0;
        for (int r = 0; r < 3; ++r)
            shown += view->isRowHidden(r, QModelIndex()) ? 0 : 1;
        QCOMPARE(shown, 1);
        // An empty search text brings the hidden rows back.
        view->slotFind(QString());
        for (int r = 0; r < 3; ++r)
            QVERIFY(!view->isRowHidden(r, QModelIndex()));
    }
};

QTEST_MAIN(tst_MailWidget)
#include "tst_mail_widget.moc"
