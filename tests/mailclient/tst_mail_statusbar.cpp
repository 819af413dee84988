/*
 * Drives a MAIL_statusbar on a bare widget with requests whose events the test triggers itself, so
 * no mail server is needed. ScriptedAction calls the inherited reporting functions of
 * MailServiceAction; the bar, having been given the action through monitorAction(), turns those
 * events into progress, panel rows and messages. A case starts an action, registers it, then lets
 * it report and end, checking the bar after the steps. The last cases feed it status texts and
 * store error codes.
 */
#include "database/message.h"
#include "mailclient/mail_statusbar.h"
#include "testsupport.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A request that reports what the test says, as the server would.
class ScriptedAction : public MailServiceAction
{
public:
    using MailServiceAction::MailServiceAction;
    void start() { started(); }
    void report(uint value, uint total) { serverProgress(value, total); }
    void say(const QString &text)
    {
        // The text is the one field set here; the others keep what Status gives them by default.
        Status s;
        s.text = text;
        serverStatus(s);
    }
    void end(bool ok) { serverFinished(ok); }
};
} // namespace

// The mail tab's status line: the summed progress of the running requests,
// their panel, login failures and store errors.
class tst_MailStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void sumsTheProgressOfRunningRequests()
    {
        QWidget tab;
        tab.resize(800, 600);
        MAIL_statusbar bar(&tab);
        tab.show();
        ScriptedAction first, second;
        first.start();
        second.start();
        bar.monitorAction(&first, QStringLiteral("First"));
        // The bar shows as soon as a registered request has reported work that is not done yet,
        // here 3 of 10.
        first.report(3, 10);
        QVERIFY(bar.progressBar()->isVisibleTo(&tab));
        // A new registration hides the bar until the next report.
        bar.monitorAction(&second, QStringLiteral("Second"));
        QVERIFY(!bar.progressBar()->isVisibleTo(&tab));
        // The earlier 3 of 10 still counts although the bar was hidden: 3 + 5 = 8 for the value
        // and 10 + 5 = 15 for the maximum.
        second.report(5, 5);
        QCOMPARE(bar.progressBar()->value(), 8);
        QCOMPARE(bar.progressBar()->maximum(), 15);
        QCOMPARE(bar.monitor()->count(), 2);
        QCOMPARE(bar.panel()->rowCount(), 2);

        // An ended request takes its share out of the sum, so 8 of 15 becomes 5 of 5.
        first.end(true);
        QCOMPARE(bar.monitor()->count(), 1);
        // 5 of 5 alone: nothing left to show.
        QVERIFY(!bar.progressBar()->isVisibleTo(&tab));
        second.end(false);
        QCOMPARE(bar.monitor()->count(), 0);
        QCOMPARE(bar.panel()->rowCount(), 0);
        // The text given at the last registration stays, even though that request ended in
        // failure.
        QCOMPARE(bar.currentMessage(), QStringLiteral("Second"));
    }

    void oneRequestRegisteredTwiceHasTwoRowsThatEndTogether()
    {
        QWidget tab;
        tab.resize(800, 600);
        MAIL_statusbar bar(&tab);
        ScriptedAction action;
        action.start();
        bar.monitorAction(&action, QStringLiteral("Retrieving"));
        bar.monitorAction(&action, QStringLiteral("Retrieving"));
        QCOMPARE(bar.panel()->rowCount(), 2);
        // One end has to clear both registrations; a row left behind would never get another event
        // to remove it.
        action.end(true);
        QCOMPARE(bar.monitor()->count(), 0);
        QCOMPARE(bar.panel()->rowCount(), 0);
    }

    void keepsThePanelInTheTabsCorner()
    {
        QWidget tab;
        tab.resize(800, 600);
        MAIL_statusbar bar(&tab);
        tab.show();
        ScriptedAction a, b, c;
        for (ScriptedAction *x : { &a, &b, &c }) {
            x->start();
            bar.monitorAction(x, QStringLiteral("Request"));
        }
        // The arrow is clicked before there is progress to show, so the panel is awaited after the
        // first report.
        bar.arrowButton()->click();
        a.report(1, 4);
        QTRY_VERIFY(bar.panel()->isVisible());
        QCOMPARE(bar.panel()->size(), QSize(333, 180));
        tab.resize(900, 700);
        // The panel keeps 50 pixels from the right and bottom edges: 900 - 333 - 50 = 517 and 700
        // - 180 - 50 = 470. The move follows the resize event, hence the wait.
        QTRY_COMPARE(bar.panel()->pos(), QPoint(900 - 333 - 50, 700 - 180 - 50));
        // Progress ends: the panel goes, and comes back with new progress.
        a.report(4, 4);
        QVERIFY(!bar.panel()->isVisible());
        // Together with the 4 of 4 of the first request this makes 5 of 6, so there is work left
        // to show. The arrow is not clicked again: the panel remembers that it was opened.
        b.report(1, 2);
        QVERIFY(bar.panel()->isVisible());
    }

    void tellsOfRefusedLogins_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("messages");
        QTest::newRow("refused") << "Login: [AUTHENTICATIONFAILED] Authentication failed." << 1;
        // The server's code is matched with regard to case, so this text is shown but raises no
        // message.
        QTest::newRow("lower case") << "authenticationfailed" << 0;
        QTest::newRow("other") << "Connection refused" << 0;
    }
    void tellsOfRefusedLogins()
    {
        QFETCH(QString, status);
        QFETCH(int, messages);
        // The log has to exist before say(), so that a message raised by the status is recorded in
        // it.
        TestSupport::MessageLog log;
        QWidget tab;
        MAIL_statusbar bar(&tab);
        ScriptedAction action;
        action.start();
        bar.monitorAction(&action, QStringLiteral("Retrieving"));
        action.say(status);
        // The status text reaches the line in all three rows; the refused login adds a message to
        // it.
        QCOMPARE(bar.currentMessage(), status);
        QCOMPARE(log.count(), messages);
        if (messages)
            QCOMPARE(log.messages().first().text(),
                QStringLiteral(
                    "Login to mail account failed. Please, fill the correct password in preferences."));
    }

    void showsStoreErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Code 0 empties the line, as does the unknown code 8 below.
        QTest::newRow("none") << 0 << "";
        QTest::newRow("invalid id") << 1 << "Error: invalid Id";
        QTest::newRow("content not removed") << 5 << "Error: content not removed";
        QTest::newRow("storage") << 7 << "Error: storage inaccessible";
        QTest::newRow("unknown") << 8 << "";
    }
    void showsStoreErrors()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QWidget tab;
        MAIL_statusbar bar(&tab);
        // Without an earlier text, the rows that expect an empty line would pass even if the slot
        // did nothing.
        bar.showMessage(QStringLiteral("before"));
        // The slot is looked up by name at run time, so the compiler does not notice a rename. The
        // call would then leave "before" in the line and the compare below would fail.
        QMetaObject::invokeMethod(
            &bar, "slotErrorOccurred", Q_ARG(MailStore::ErrorCode, MailStore::ErrorCode(code)));
        QCOMPARE(bar.currentMessage(), text);
    }
};

QTEST_MAIN(tst_MailStatusBar)
#include "tst_mail_statusbar.moc"
