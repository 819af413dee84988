/*
 * Checks the removal of an account against the store, its files and the saved passwords, and the
 * message server against a real process and its socket. The tests share one store and one settings
 * object, in which mail/messageserver names the program to start. Qt Test runs the slots in the
 * order of their declaration, and this matters here: the server test ends its own process before
 * the last test expects an action to fail for want of a server.
 */
#include "database/message.h"
#include "database/msettings.h"
#include "mail/mail_messageserver.h"
#include "mail/mailserverclient.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/mail_delete_account_dialog.h"
#include "testsupport.h"

#include <QDir>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

// Removing an account from the store, and the message server's life.
class tst_MailAccounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        MSettings::instance()->setValue(
            QStringLiteral("mail/messageserver"), QStringLiteral(ORVI_MESSAGESERVER));
    }

    void deletesAnAccountInSteps()
    {
        MailStore *store = MailStore::instance();
        MailAccount account;
        account.setName(QStringLiteral("Old"));
        MailAccountConfiguration config;
        config.serviceConfiguration(QStringLiteral("imap4"))
            .setValue(QStringLiteral("server"), QStringLiteral("x"));
        QVERIFY(store->addAccount(&account, &config));
        // The passwords are kept under the account's id, so they can be written only after
        // addAccount has filled it in.
        QVERIFY(MailStore::writePassword(account.id(), QStringLiteral("incoming"), QStringLiteral("secret")));
        QVERIFY(MailStore::writePassword(account.id(), QStringLiteral("outgoing"), QStringLiteral("secret")));
        MailFolder folder;
        folder.setPath(QStringLiteral("INBOX"));
        folder.setParentAccountId(account.id());
        QVERIFY(store->addFolder(&folder));
        // With 120 messages the removal needs more than two steps of 50, so the values 0, 50 and
        // 100 checked below all occur.
        for (int i = 0; i < 120; ++i) {
            MailMessage m = MailMessage::fromRfc2822("From: a@x.org\r\nSubject: s\r\n\r\nbody\r\n");
            m.setParentAccountId(account.id());
            m.setParentFolderId(folder.id());
            m.setServerUid(QString::number(i + 1));
            m.setStatus(MailMessage::Incoming);
            QVERIFY(store->addMessage(&m));
        }
        // Taken while the message can still be queried; after the removal nothing would lead to
        // its file.
        const QString content = store->contentPath(store->queryMessages().first()) + QStringLiteral(".eml");
        QVERIFY(QFile::exists(content));

        auto *dialog = new MAIL_delete_account_dialog;
        // The test never deletes the dialog. The guarded pointer turns null once the dialog has
        // deleted itself, which may need another turn of the event loop, hence the QTRY check
        // after exec.
        QPointer<MAIL_delete_account_dialog> alive(dialog);
        dialog->deleteAccount(account.id());
        // The range is known before exec, so deleteAccount has counted the messages by then. The
        // steps are recorded only from here on, and 0 must still be among them.
        QCOMPARE(dialog->progressMaximum(), 120);
        QList<int> steps;
        connect(dialog, &MAIL_delete_account_dialog::stepped, this, [&steps](int v) { steps.append(v); });
        dialog->exec();
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(steps.mid(0, 3), (QList<int> { 0, 50, 100 }));
        QCOMPARE(store->countMessages(MailMessageKey::parentAccountId(account.id())), 0);
        QVERIFY(!MailAccount(account.id()).id().isValid());
        QVERIFY(store->queryFolders(account.id()).isEmpty());
        QVERIFY(!QFile::exists(content));
        // Nothing is left for the server to send either.
        QVERIFY(store->pendingChanges(account.id()).isEmpty());
        // Starts as true, so the check after the first read passes only if readSecret has cleared
        // it.
        bool found = true;
        MSettings::readSecret(MailStore::passwordKey(account.id(), QStringLiteral("incoming")), &found);
        QVERIFY(!found);
        MSettings::readSecret(MailStore::passwordKey(account.id(), QStringLiteral("outgoing")), &found);
        QVERIFY(!found);
    }

    void startsOneServerAndEndsOnlyItsOwn()
    {
        auto *first = new MAIL_messageserver;
        QVERIFY(first->process());
        QVERIFY(first->isMessageServerRunning());
        // Kept as a number because process() cannot be asked once first is deleted.
        const qint64 pid = first->process()->processId();
        QVERIFY(pid > 0);

        // A second program (or window) finds it serving and starts nothing.
        {
            MAIL_messageserver second;
            QVERIFY(!second.process());
            QVERIFY(second.isMessageServerRunning());
        }
        // The end of the block destroyed second; the server that first started must survive that.
        QVERIFY(first->isMessageServerRunning());

        // Actions reach it; the store's changes come back as notices.
        MailStorageAction action;
        action.onlineDeleteFolder(MailFolderId(999));
        QTRY_COMPARE(action.activity(), MailServiceAction::Failed);

        // Signal 0 sends nothing and only asks whether the process exists. A child that has ended
        // but was not waited for still counts as existing, so the destructor must also have
        // collected it.
        delete first;
        // Gone when the destructor returns.
        QCOMPARE(::kill(pid_t(pid), 0), -1);
        QLocalSocket probe;
        probe.connectToServer(MailServerClient::socketPath(MailStore::storeFolder()));
        QVERIFY(!probe.waitForConnected(200));
    }

    void tellsWhenTheServerProgramIsMissing()
    {
        TestSupport::MessageLog log;
        MSettings::instance()->setValue(
            QStringLiteral("mail/messageserver"), QStringLiteral("/nonexistent/orvi-messageserver"));
        {
            MAIL_messageserver server;
            QVERIFY(!server.isMessageServerRunning());
        }
        // Put back before the checks, because a failing check leaves the function at once and the
        // wrong path would stay set.
        MSettings::instance()->setValue(
            QStringLiteral("mail/messageserver"), QStringLiteral(ORVI_MESSAGESERVER));
        QTRY_COMPARE(log.count(), 1);
        QCOMPARE(log.titles(), QStringList { "The mail message server failed to start" });
        QVERIFY(log.messages().first().text().startsWith(
            QLatin1String("The mail message server failed to start:\n\nThe mail message server failed to "
                          "start. The binary is missing")));
        // The user learns where the program was looked for.
        QVERIFY2(log.messages().first().text().contains(QLatin1String("/nonexistent/orvi-messageserver")),
            qPrintable(log.messages().first().text()));
    }

    void actionsFailOnceNoServerServes()
    {
        // Shortens the wait for a server, so that the action gives up within the five seconds
        // QTRY_COMPARE allows by default.
        MailServerClient::instance()->waitForServer = 300;
        MailRetrievalAction action;
        action.exportUpdates(MailAccountId(1));
        QTRY_COMPARE(action.activity(), MailServiceAction::Failed);
        QVERIFY(!action.status().text.isEmpty());
    }
};

QTEST_MAIN(tst_MailAccounts)
#include "tst_mail_accounts.moc"
