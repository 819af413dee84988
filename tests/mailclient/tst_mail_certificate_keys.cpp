/*
 * Brings up the certificate window with a made-up refusal and checks which input can lead to
 * trust. Some tests act inside the process through whenShown, which hands them the active window;
 * the others let xdotool type and click through the X server and follow the windows with a polling
 * timer. Either way the timer is started before the window is told, since it has to run while the
 * window is modal. The outcome is read from the stored configuration of m_account, which init
 * makes anew for each row, and from the callback that would resume the refused request.
 */
#include "mail/mailcertificate.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/mail_certificate_dialog.h"
#include "mailservers.h"
#include "questions.h"
#include "testsupport.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Hands every event of the application to a function while it lives.
class EventWatch : public QObject
{
public:
    // The function is copied, but what it captured by reference is not. The watch must therefore
    // be destroyed before those variables, as it is when declared after them.
    explicit EventWatch(const std::function<void(QObject *, QEvent *)> &seen) : m_seen(seen)
    {
        qApp->installEventFilter(this);
    }
    ~EventWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        m_seen(watched, event);
        // False lets the event go on to its receiver, so watching changes nothing in what the
        // window gets.
        return false;
    }

private:
    std::function<void(QObject *, QEvent *)> m_seen;
};

} // namespace

// The certificate window as it comes up by itself, on an X server with a
// window manager, amid the user's typing: no key typed at that moment
// trusts the certificate; trusting takes a click and a second yes.
class tst_MailCertificateKeys : public QObject
{
    Q_OBJECT

private:
    MailAccountId m_account;

    // The service set here is the one trusted() reads back, so both must name the same one.
    MailServiceAction::Status refused(const QString &fingerprint) const
    {
        MailServiceAction::Status s;
        s.accountId = m_account;
        s.text = QStringLiteral("The certificate was refused");
        s.certificate.service = QStringLiteral("imap4");
        s.certificate.server = QStringLiteral("mail.example.org:993");
        s.certificate.problem
            = QStringLiteral("The certificate is not signed by a trusted certificate authority");
        s.certificate.fingerprint = fingerprint;
        return s;
    }
    // The text form of 32 equal bytes. Tests that need to tell certificates apart pass different
    // bytes, such as 3 for the trusted one and 4 for the changed one.
    static QString fingerprint(char digit) { return MailCertificate::fingerprintText(QByteArray(32, digit)); }
    QString trusted() const
    {
        // Builds the configuration anew at each call, so it shows what the window has stored
        // meanwhile; empty means nothing is trusted.
        return MailAccountConfiguration(m_account)
            .serviceConfiguration(QStringLiteral("imap4"))
            .value(MailCertificate::trustedKey());
    }
    // Tells status; act gets the window once it is active on the screen,
    // from within its modal loop. True once the window has gone.
    static bool whenShown(const MailServiceAction::Status &status, const std::function<void(QDialog *)> &act,
        bool *resumed = nullptr)
    {
        bool acted = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<MAIL_certificate_dialog *>(QApplication::activeModalWidget());
            // A modal window can exist before the window manager has made it active. Acting
            // earlier would send keys to a window that does not yet have the keyboard.
            if (!dialog || !dialog->isActiveWindow())
                return;
            // Stopped before act runs, because act may spin the event loop itself, by waiting or
            // by opening the question, and another tick would then call it a second time.
            poll.stop();
            acted = true;
            act(dialog);
        });
        poll.start();
        // The pointer resumed is copied into the callback, so the caller's variable has to live
        // until the window has gone.
        MAIL_certificate_dialog::tell(status, nullptr, [resumed] {
            if (resumed)
                *resumed = true;
        });
        // Both parts are needed: without acted, the wait could end before the window has come up
        // at all.
        return QTest::qWaitFor([&] { return acted && !QApplication::activeModalWidget(); }, 20000);
    }

    // The window of the certificate, and the question that follows it,
    // when either is the active window.
    static MAIL_certificate_dialog *activeDialog()
    {
        // While the question is open it is the active modal widget, so this returns null even
        // though the certificate window is still visible beneath it.
        auto *dialog = qobject_cast<MAIL_certificate_dialog *>(QApplication::activeModalWidget());
        return dialog && dialog->isActiveWindow() ? dialog : nullptr;
    }
    static QMessageBox *activeQuestion()
    {
        auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        return question && question->isActiveWindow() ? question : nullptr;
    }
    static QAbstractButton *yesOf(QMessageBox *question)
    {
        // Found by its role and not by its text, so the wording or language of the button does not
        // matter. Without such a button the result is null.
        for (QAbstractButton *b : question->buttons()) {
            if (question->buttonRole(b) == QMessageBox::YesRole)
                return b;
        }
        return nullptr;
    }
    // Types or clicks through the X server (xdotool), as a user does: the
    // window manager's focus decides which window gets it.
    static void xdotool(QProcess *process, const QStringList &arguments)
    {
        // Returns without waiting: the event loop must keep running to receive the input. A
        // QProcess runs one program at a time, so callers that send several inputs check that the
        // last one has ended.
        process->start(QStringLiteral("xdotool"), arguments);
    }
    static QStringList clickAt(const QWidget *widget)
    {
        // Worked out at the moment of the click, since the window manager decides where the window
        // stands. One call moves the pointer and then presses the left button.
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        return { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
            QStringLiteral("click"), QStringLiteral("1") };
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
        // These tests answer the windows themselves or leave them to the keys, so an unanswered
        // one must not count as a failure.
        TestSupport::failOnUnansweredQuestions(false);
    }
    void init()
    {
        // A new store and account for each row; otherwise a certificate trusted in one row would
        // still be trusted in the next.
        MailServers::clearStore();
        m_account = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
    }

    void keysTypedAsItAppearsTrustNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        // Space, Return and Enter press the focused default button, which is to be "Close", so the
        // window goes. A letter presses nothing and the window stays.
        QTest::newRow("Space") << int(Qt::Key_Space) << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("a letter") << int(Qt::Key_T) << false;
    }
    void keysTypedAsItAppearsTrustNothing()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        bool resumed = false;
        bool focusOnClose = false;
        bool closedByKey = false;
        QVERIFY(whenShown(
            refused(fingerprint('\x01')),
            [&](QDialog *dialog) {
                auto *close = dialog->findChild<QPushButton *>(QStringLiteral("f_close"));
                // Read before the key is sent, because the key may close the window and take the
                // focus away.
                focusOnClose = QApplication::focusWidget() == close && close->isDefault();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
                // Fixed wait: a key that must not close the window (a letter)
                // does not close it later either.
                QTest::qWait(50);
                closedByKey = !dialog->isVisible();
                // Visibility is asked first: once the window has closed there may be no active
                // modal widget to call inherits on. A window that the letter left open is closed
                // here, so that whenShown can end.
                if (dialog->isVisible() && !QApplication::activeModalWidget()->inherits("QMessageBox"))
                    close->click();
            },
            &resumed));
        QVERIFY(focusOnClose);
        QCOMPARE(closedByKey, closes);
        QCOMPARE(trusted(), QString());
        QVERIFY(!resumed);
    }

    // Trust asks once more, No by default; yes trusts that certificate and
    // resumes the request that was refused.
    void trustTakesASecondYes()
    {
        bool resumed = false;
        QStringList defaults;
        // A value trusted() does not return, so the later comparison with an empty string fails if
        // the first round was never reached.
        QString trustedAfterNo = QStringLiteral("<not asked>");
        QVERIFY(whenShown(
            refused(fingerprint('\x02')),
            [&](QDialog *dialog) {
                auto *trust = dialog->findChild<QPushButton *>(QStringLiteral("f_trust"));
                // The same window is used twice: No must leave it open and store nothing, then Yes
                // must trust.
                for (const bool yes : { false, true }) {
                    // The click on "Trust" returns only when the question has been answered, so
                    // the timer that answers has to be running before it. Each round has its own,
                    // which ends with the round.
                    QTimer poll;
                    poll.setInterval(20);
                    QObject::connect(&poll, &QTimer::timeout, [&poll, &defaults, yes] {
                        auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                        if (!question || !question->isActiveWindow())
                            return;
                        poll.stop();
                        defaults.append(
                            question->defaultButton() ? question->defaultButton()->text() : QString());
                        // Return goes to the question as a whole and so presses its default
                        // button. This proves that the default really refuses, beyond its text
                        // being "&No".
                        if (!yes) {
                            QTest::keyClick(question, Qt::Key_Return);
                            return;
                        }
                        for (QAbstractButton *b : question->buttons()) {
                            if (question->buttonRole(b) == QMessageBox::YesRole)
                                b->click();
                        }
                    });
                    poll.start();
                    trust->click();
                    // Read between the two answers; after the second round the certificate is
                    // trusted and the effect of No could no longer be seen.
                    if (!yes)
                        trustedAfterNo = dialog->isVisible() ? trusted() : QStringLiteral("<closed>");
                }
            },
            &resumed));
        QCOMPARE(defaults, (QStringList { "&No", "&No" }));
        QCOMPARE(trustedAfterNo, QString());
        QCOMPARE(trusted(), fingerprint('\x02'));
        QVERIFY(resumed);
    }

    void realKeysTypedAsItAppearsTrustNothing_data()
    {
        QTest::addColumn<QStringList>("keys"); // as xdotool names them
        QTest::addColumn<bool>("onceActive"); // else from the moment it is told
        // Each sequence gives two rows, eight in all. The second one starts with the very keys
        // that trustsOnPurpose uses to reach "Trust", so here only their timing keeps them from
        // trusting.
        const QList<QPair<const char *, QStringList>> sequences {
            { "Tab blank y", { "Tab", "space", "y" } },
            { "Backtab blank y", { "shift+Tab", "space", "y" } },
            { "Tab blank Return", { "Tab", "space", "Return" } },
            { "letters", { "t", "r", "u", "s", "t", "y", "Y", "e", "s", "j", "a" } },
        };
        for (const auto &sequence : sequences) {
            QTest::addRow("%s, as it comes up", sequence.first) << sequence.second << false;
            QTest::addRow("%s, once it is active", sequence.first) << sequence.second << true;
        }
    }
    // Real key events through the X server, one every 80 ms, while the
    // window comes up over another one that has the keyboard (or once it
    // has become the active window itself): nothing is trusted, whatever
    // reached the window or the question after it.
    void realKeysTypedAsItAppearsTrustNothing()
    {
        QFETCH(QStringList, keys);
        QFETCH(bool, onceActive);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
            "xdotool is missing (tools/install.sh installs it)");
        QWidget typing;
        auto *edit = new QLineEdit(&typing);
        typing.resize(400, 100);
        typing.show();
        typing.activateWindow();
        // The other window must hold the keyboard before the certificate is told; otherwise the
        // keys would not start out as typing meant for something else.
        QTRY_VERIFY_WITH_TIMEOUT(typing.isActiveWindow() && edit->hasFocus(), 20000);

        // The window that got the first key of the sequence; the Control
        // typed after them tells that all of them have been handled.
        bool typed = false;
        bool firstInWindow = false;
        bool handled = false;
        bool shown = false;
        // The variables captured here are declared above the watch and so outlive it.
        EventWatch watch([&](QObject *watched, QEvent *event) {
            shown = shown
                || (event->type() == QEvent::Show && qobject_cast<MAIL_certificate_dialog *>(watched));
            // The application's filter also sees a key on its way through the native window
            // object, which is not a widget; that pass is skipped so that a key is not judged
            // twice.
            if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
                || !watched->isWidgetType())
                return;
            // Once, as the focus widget gets it, not again on its way up to
            // the parents.
            auto *receiver = static_cast<QWidget *>(watched);
            if (receiver != (QApplication::focusWidget() ? QApplication::focusWidget() : receiver->window()))
                return;
            const auto *key = static_cast<QKeyEvent *>(event);
            // The release of Control is the last event of the sequence, so the keys before it have
            // been delivered by then.
            if (key->key() == Qt::Key_Control)
                handled = handled || key->type() == QEvent::KeyRelease;
            else if (key->type() == QEvent::KeyPress && !typed) {
                typed = true;
                firstInWindow = qobject_cast<MAIL_certificate_dialog *>(receiver->window());
            }
        });
        // With Tab, space and y, Control_R is the fourth key, so about 240 ms lie between the
        // first and the last: three gaps of 80 ms.
        QStringList arguments { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80") };
        arguments << keys << QStringLiteral("Control_R");
        QProcess typist;
        bool started = false;
        bool done = false;
        bool resumed = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The flag started keeps later ticks from typing the sequence again while the window
            // is still active.
            if (!started && onceActive && activeDialog()) {
                started = true;
                xdotool(&typist, arguments);
            }
            // All keys may be handled before the window comes up, so its showing is waited for as
            // well. Ending earlier would find no modal widget and pass without the window having
            // been tested.
            if (!shown || !handled || typist.state() != QProcess::NotRunning)
                return;
            poll.stop();
            done = true;
            // What the keys left open closes without them.
            if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                question->reject();
            // Rejecting the question makes the window beneath it the active modal one. That window
            // is rejected from the event loop, so the question's own loop can return first, and
            // the call lapses if the window is destroyed before.
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        poll.start();
        MAIL_certificate_dialog::tell(refused(fingerprint('\x05')), nullptr, [&resumed] { resumed = true; });
        // The typing starts after tell has returned, so tell must not wait for the window to
        // close: the timer ends the test only when these keys have been handled.
        if (!onceActive) {
            started = true;
            xdotool(&typist, arguments);
        }
        QVERIFY(QTest::qWaitFor([&] { return done && !QApplication::activeModalWidget(); }, 30000));
        QCOMPARE(typist.exitCode(), 0);
        // In these rows the first key must have gone to the certificate window, or the row would
        // prove nothing. In the others either window may get it, so it is not checked.
        if (onceActive)
            QVERIFY(typed && firstInWindow);
        QCOMPARE(trusted(), QString());
        QVERIFY(!resumed);
    }

    void trustsOnPurpose_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("with the mouse, at once") << false;
        QTest::newRow("with the keyboard, after a moment") << true;
    }
    // Through the X server as well: a click on "Trust" and on "Yes" trusts
    // at once; the keyboard reaches both once each window has been active
    // for a moment.
    void trustsOnPurpose()
    {
        QFETCH(bool, keyboard);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
            "xdotool is missing (tools/install.sh installs it)");
        QProcess input;
        // The steps follow one another: press "Trust", wait for the question, press "Yes", wait
        // for everything to close. A tick sends at most one input and moves on only if it did, so
        // a window that is not ready is tried again 20 ms later.
        enum Step { Trust, ToQuestion, Yes, Closing } step = Trust;
        int tabs = 0;
        bool resumed = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The next input waits until xdotool has ended; starting it earlier would fail, and
            // the step would count as done without it.
            if (input.state() != QProcess::NotRunning)
                return;
            if (step == Trust) {
                MAIL_certificate_dialog *dialog = activeDialog();
                auto *trust = dialog ? dialog->findChild<QPushButton *>(QStringLiteral("f_trust")) : nullptr;
                if (!trust)
                    return;
                if (!keyboard) {
                    xdotool(&input, clickAt(trust));
                    step = ToQuestion;
                } else if (trust->focusPolicy() & Qt::TabFocus) {
                    // "Close" has the focus; "Trust" is the one before it.
                    xdotool(&input,
                        { QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("space") });
                    step = ToQuestion;
                }
                return;
            }
            QMessageBox *question = activeQuestion();
            if (step == ToQuestion && question) {
                // A picture is saved only when the variable names a folder; it plays no part in
                // the result.
                if (!qEnvironmentVariableIsEmpty("ORVI_SCREENSHOT_DIR"))
                    question->grab().save(qEnvironmentVariable("ORVI_SCREENSHOT_DIR")
                        + QStringLiteral("/certificate-question.png"));
                // No return here: the same tick goes on to press "Yes" if the button is ready.
                step = Yes;
            }
            if (step != Yes || !question)
                return;
            QAbstractButton *yes = yesOf(question);
            if (!keyboard) {
                xdotool(&input, clickAt(yes));
                step = Closing;
            } else if (yes->hasFocus()) {
                // The focus is looked at before each key. If "Yes" is one Tab away, one tick sends
                // Tab and a later one finds the focus there and sends space. After four Tabs
                // without reaching it no more are sent, and the wait below runs out.
                xdotool(&input, { QStringLiteral("key"), QStringLiteral("space") });
                step = Closing;
            } else if ((yes->focusPolicy() & Qt::TabFocus) && tabs < 4) {
                ++tabs;
                xdotool(&input, { QStringLiteral("key"), QStringLiteral("Tab") });
            }
        });
        poll.start();
        MAIL_certificate_dialog::tell(refused(fingerprint('\x06')), nullptr, [&resumed] { resumed = true; });
        // Closing is set when the last input is started, not when it has worked, so the windows
        // must also have gone.
        QVERIFY(
            QTest::qWaitFor([&] { return step == Closing && !QApplication::activeModalWidget(); }, 30000));
        // The windows may close before xdotool has ended. The state is asked first because
        // waitForFinished returns false for a process that is no longer running.
        QVERIFY(input.state() == QProcess::NotRunning || input.waitForFinished(20000));
        QCOMPARE(trusted(), fingerprint('\x06'));
        QVERIFY(resumed);
    }

    // Another certificate than the one trusted is told as a change, not as
    // a first meeting.
    void changedCertificateSaysSo_data()
    {
        QTest::addColumn<bool>("trustedBefore");
        QTest::newRow("first meeting") << false;
        QTest::newRow("changed") << true;
    }
    void changedCertificateSaysSo()
    {
        QFETCH(bool, trustedBefore);
        // Trusts byte 3 directly, without the window, so that the certificate with byte 4 told
        // below differs from the stored one.
        if (trustedBefore)
            QVERIFY(MailCertificate::trust(m_account, QStringLiteral("imap4"), QByteArray(32, '\x03')));
        QString intro;
        QString title;
        bool onScreen = false;
        QVERIFY(whenShown(refused(fingerprint('\x04')), [&](QDialog *dialog) {
            intro = dialog->findChild<QLabel *>(QStringLiteral("f_intro"))->text();
            title = dialog->windowTitle();
            // The frame includes the border and title bar of the window manager, so all of the
            // window has to fit the usable part of the screen.
            onScreen = dialog->screen()->availableGeometry().contains(dialog->frameGeometry());
            // The flag becomes a number in the name: certificate-0.png for a first meeting,
            // certificate-1.png for a change.
            if (!qEnvironmentVariableIsEmpty("ORVI_SCREENSHOT_DIR"))
                dialog->grab().save(qEnvironmentVariable("ORVI_SCREENSHOT_DIR")
                    + QStringLiteral("/certificate-%1.png").arg(trustedBefore));
            // Closes without trusting, so what was stored before, byte 3 or nothing, must still be
            // there at the end.
            dialog->reject();
        }));
        // Compares two truth values, so it fails in both directions: when a change is not
        // announced, and when a first meeting is called a change.
        QCOMPARE(
            intro.startsWith(QStringLiteral("The certificate of this server changed since you trusted it.")),
            trustedBefore);
        QCOMPARE(title,
            trustedBefore ? QStringLiteral("Certificate changed")
                          : QStringLiteral("Certificate not verified"));
        QVERIFY(onScreen);
        // Trusted before: still that one.
        QCOMPARE(trusted(), trustedBefore ? fingerprint('\x03') : QString());
    }
};

QTEST_MAIN(tst_MailCertificateKeys)
#include "tst_mail_certificate_keys.moc"
