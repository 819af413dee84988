#include "mail/mailcertificate.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/mail_certificate_dialog.h"
#include "mailservers.h"
#include "questions.h"
#include "testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

// The certificate window as it comes up by itself, on an X server with a
// window manager, amid the user's typing: no key typed at that moment
// trusts the certificate; trusting takes a click and a second yes.
class tst_MailCertificateKeys : public QObject
{
    Q_OBJECT

private:
    MailAccountId m_account;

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
    static QString fingerprint(char digit) { return MailCertificate::fingerprintText(QByteArray(32, digit)); }
    QString trusted() const
    {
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
            if (!dialog || !dialog->isActiveWindow())
                return;
            poll.stop();
            acted = true;
            act(dialog);
        });
        poll.start();
        MAIL_certificate_dialog::tell(status, nullptr, [resumed] {
            if (resumed)
                *resumed = true;
        });
        return QTest::qWaitFor([&] { return acted && !QApplication::activeModalWidget(); }, 20000);
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
        TestSupport::failOnUnansweredQuestions(false);
    }
    void init()
    {
        MailServers::clearStore();
        m_account = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
    }

    void keysTypedAsItAppearsTrustNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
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
                focusOnClose = QApplication::focusWidget() == close && close->isDefault();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
                // Fixed wait: a key that must not close the window (a letter)
                // does not close it later either.
                QTest::qWait(50);
                closedByKey = !dialog->isVisible();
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
        QString trustedAfterNo = QStringLiteral("<not asked>");
        QVERIFY(whenShown(
            refused(fingerprint('\x02')),
            [&](QDialog *dialog) {
                auto *trust = dialog->findChild<QPushButton *>(QStringLiteral("f_trust"));
                for (const bool yes : { false, true }) {
                    QTimer poll;
                    poll.setInterval(20);
                    QObject::connect(&poll, &QTimer::timeout, [&poll, &defaults, yes] {
                        auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                        if (!question || !question->isActiveWindow())
                            return;
                        poll.stop();
                        defaults.append(
                            question->defaultButton() ? question->defaultButton()->text() : QString());
                        if (!yes) {
                            QTest::keyClick(question, Qt::Key_Return);
                            return;
                        }
                        for (QAbstractButton *b : question->buttons()) {
                            if (b->text() == QLatin1String("&Yes"))
                                b->click();
                        }
                    });
                    poll.start();
                    trust->click();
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
        if (trustedBefore)
            QVERIFY(MailCertificate::trust(m_account, QStringLiteral("imap4"), QByteArray(32, '\x03')));
        QString intro;
        QString title;
        bool onScreen = false;
        QVERIFY(whenShown(refused(fingerprint('\x04')), [&](QDialog *dialog) {
            intro = dialog->findChild<QLabel *>(QStringLiteral("f_intro"))->text();
            title = dialog->windowTitle();
            onScreen = dialog->screen()->availableGeometry().contains(dialog->frameGeometry());
            if (!qEnvironmentVariableIsEmpty("ORVI_SCREENSHOT_DIR"))
                dialog->grab().save(qEnvironmentVariable("ORVI_SCREENSHOT_DIR")
                    + QStringLiteral("/certificate-%1.png").arg(trustedBefore));
            dialog->reject();
        }));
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
