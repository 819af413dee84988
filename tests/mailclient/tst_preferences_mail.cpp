/*
 * Drives the mail account dialog from code, without a user: fields are found by object name,
 * filled in and accepted, and the result is read back through the account store rather than from
 * the dialog. The servers behind MailServers are started once and reset before each test, so a
 * case begins without mail left by the one before. An accepted dialog hands out an account id, and
 * the id leads to the stored account, its configuration per service and its passwords. Refused
 * input is recognised by the dialog staying open and by the title of the message that was shown.
 * Several cases then load the stored account into a second dialog to check that it shows the same
 * values again.
 */
#include "database/msettings.h"
#include "mail/mailcertificate.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/preferences_mail.h"
#include "mailservers.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

// The mail account dialog: what it stores, where the passwords go, and
// what it shows again.
class tst_PreferencesMail : public QObject
{
    Q_OBJECT

private:
    // Looks the widget up by object name and type, at any depth below the dialog. findChild gives
    // null when either does not match, and the callers use the result directly, so renaming a
    // field in the dialog has to be followed here.
    template <class W> static W *child(QWidget *d, const char *name)
    {
        return d->findChild<W *>(QString::fromLatin1(name));
    }
    // Fills a complete IMAP account for the local test servers. The outgoing port and security are
    // left as the dialog sets them for a new account.
    static void fill(QWidget *ui, int port)
    {
        child<QLineEdit>(ui, "f_mailboxname")->setText(QStringLiteral("Work"));
        // Six bytes of UTF-8 that make four characters: the last two letters take two bytes each.
        // They show that a name outside ASCII survives storing and loading.
        child<QLineEdit>(ui, "f_name")->setText(QString::fromUtf8("Ji\xc5\x99\xc3\xad"));
        child<QLineEdit>(ui, "f_address")->setText(QStringLiteral("user@example.org"));
        // The type comes before the port and the security, since choosing a type can move both to
        // its standard values. The entry is found by its item data, not by its visible text.
        child<QComboBox>(ui, "f_in_servertype")
            ->setCurrentIndex(child<QComboBox>(ui, "f_in_servertype")->findData(QStringLiteral("imap4")));
        child<QLineEdit>(ui, "f_in_servername")->setText(QStringLiteral("127.0.0.1"));
        child<QSpinBox>(ui, "f_in_port")->setValue(port);
        child<QLineEdit>(ui, "f_in_username")->setText(QStringLiteral("user"));
        child<QLineEdit>(ui, "f_in_password")->setText(MailServers::password());
        // Chosen after the port, because entering a standard port can change the security by
        // itself. A port that is not a standard one is kept when the security changes.
        child<QComboBox>(ui, "f_in_security")
            ->setCurrentIndex(child<QComboBox>(ui, "f_in_security")->findData(QStringLiteral("2")));
        child<QLineEdit>(ui, "f_out_servername")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(ui, "f_out_password")->setText(QStringLiteral("out-secret"));
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    // Qt Test calls this before each test function and also before each data row.
    void init() { MailServers::instance()->resetForCase(); }

    // Follows one account the whole way: stored by the dialog, used to fetch mail, searched for on
    // disk and loaded again. The login is what proves that the password kept outside the
    // configuration is still found by the code that retrieves mail.
    void storesAnAccountThatLogsInWithItsPasswordKeptApart()
    {
        // Put on the server before the account exists, so that the synchronisation below has
        // exactly one message to bring in.
        MailServers::instance()->deliver(
            QStringLiteral("INBOX"), MailServers::message(QStringLiteral("Hello")));
        PREFERENCES_MAIL dialog;
        fill(&dialog, MailServers::instance()->imapPort());
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const MailAccountId id = dialog.accountId();
        QVERIFY(id.isValid());
        const MailAccount account(id);
        QCOMPARE(account.name(), QStringLiteral("Work"));
        QVERIFY(account.hasStatus(MailAccount::Enabled) && account.hasStatus(MailAccount::CanRetrieve));
        QVERIFY(
            account.hasStatus(MailAccount::UserEditable) && account.hasStatus(MailAccount::UserRemovable));
        // Built from the id, so the values come from what was stored and not from the dialog's
        // fields.
        const MailAccountConfiguration config(id);
        QCOMPARE(config.serviceConfiguration(QStringLiteral("imap4")).value(QStringLiteral("encryption")),
            QStringLiteral("2"));
        // The password must be absent from the configuration and yet readable through
        // readPassword, which keeps the incoming and the outgoing one apart by name.
        QVERIFY(
            config.serviceConfiguration(QStringLiteral("imap4")).value(QStringLiteral("password")).isEmpty());
        QCOMPARE(MailStore::readPassword(id, QStringLiteral("incoming")), MailServers::password());
        QCOMPARE(MailStore::readPassword(id, QStringLiteral("outgoing")), QStringLiteral("out-secret"));

        MailRetrievalAction action;
        action.synchronize(id, 20);
        // The action works while the event loop runs, which this macro keeps going for up to 30
        // seconds. Waiting for Failed as well ends the wait at once on an error, and the
        // comparison after it then reports the state.
        QTRY_VERIFY_WITH_TIMEOUT(action.activity() == MailServiceAction::Successful
                || action.activity() == MailServiceAction::Failed,
            30000);
        QCOMPARE(action.activity(), MailServiceAction::Successful);
        QCOMPARE(MailStore::instance()->countMessages(MailMessageKey::parentAccountId(id)), 1);

        // Writes pending settings out first; otherwise the search below could read a file that
        // does not yet hold what was just stored.
        MSettings::instance()->sync();
        const QByteArray secret = MailServers::password().toUtf8();
        // Searches the files below the mail store and beside the settings file for the passwords.
        // The incoming one is looked for in Base64 too, as merely encoding it would still leave it
        // readable. A failure names the file that holds it.
        for (const QString &folder :
            { MailStore::storeFolder(), QFileInfo(MSettings::instance()->fileName()).path() }) {
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray content = f.readAll();
                QVERIFY2(!content.contains(secret) && !content.contains(secret.toBase64())
                        && !content.contains(QByteArray("out-secret")),
                    qPrintable(f.fileName()));
            }
        }

        // Shown again as stored; the server type stays.
        MailAccount again(id);
        MailAccountConfiguration againConfig(id);
        PREFERENCES_MAIL edit;
        edit.load(&again, &againConfig);
        QCOMPARE(child<QLineEdit>(&edit, "f_in_password")->text(), MailServers::password());
        QCOMPARE(child<QSpinBox>(&edit, "f_in_port")->value(), MailServers::instance()->imapPort());
        QCOMPARE(child<QComboBox>(&edit, "f_in_security")->currentData().toString(), QStringLiteral("2"));
        // A new dialog lets the type be chosen, as fill does; for a stored account the choice is
        // locked.
        QVERIFY(!child<QComboBox>(&edit, "f_in_servertype")->isEnabled());
        QCOMPARE(child<QLineEdit>(&edit, "f_name")->text(), QString::fromUtf8("Ji\xc5\x99\xc3\xad"));
    }

    void keepsTheDialogWhenTheAccountIsNotStored()
    {
        // Adding and then removing the account leaves an object whose id the store no longer
        // knows, so saving it from the dialog has to fail.
        MailAccount gone;
        gone.setName(QStringLiteral("Gone"));
        MailAccountConfiguration config;
        QVERIFY(MailStore::instance()->addAccount(&gone, &config));
        QVERIFY(MailStore::instance()->removeAccount(gone.id()));
        TestSupport::MessageLog log;
        PREFERENCES_MAIL dialog;
        dialog.load(&gone, &config);
        // Shown first because a dialog that was never shown is not visible anyway, and the check
        // after accept would say nothing. The result is no proof alone either: 0 is also its value
        // before anything happened.
        dialog.show();
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(log.titles(), QStringList { "Mail account not saved" });
    }

    // What a new account stores after the user's steps, each "field=value"
    // with the field "type", "in-port", "in-security", "out-port" or
    // "out-security" (security as its item data).
    void newAccountIsSecuredOnTheStandardPorts_data()
    {
        // The columns after the steps are the expected stored values. Ports are strings because
        // the configuration is compared as text.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("inPort");
        QTest::addColumn<QString>("inSecurity");
        QTest::addColumn<QString>("outPort");
        QTest::addColumn<QString>("outSecurity");

        // With no steps this row gives the starting point of the others: IMAP on 143 and SMTP on
        // 587, both with security 2.
        QTest::newRow("untouched") << QStringList() << "imap4"
                                   << "143"
                                   << "2"
                                   << "587"
                                   << "2";
        QTest::newRow("POP3") << QStringList { "type=pop3" } << "pop3"
                              << "110"
                              << "2"
                              << "587"
                              << "2";
        // The port alone decides here: entering 993 turns the security from 2 to 1 without that
        // field being touched.
        QTest::newRow("IMAP on 993") << QStringList { "in-port=993" } << "imap4"
                                     << "993"
                                     << "1"
                                     << "587"
                                     << "2";
        // This row and the next take the same two steps in opposite order and must both end at 995
        // with security 1, so the port has to follow the type as well as the security.
        QTest::newRow("POP3 with SSL") << QStringList { "type=pop3", "in-security=1" } << "pop3"
                                       << "995"
                                       << "1"
                                       << "587"
                                       << "2";
        QTest::newRow("SSL, then POP3") << QStringList { "in-security=1", "type=pop3" } << "pop3"
                                        << "995"
                                        << "1"
                                        << "587"
                                        << "2";
        // The coupling works both ways: 993 sets security 1, and returning to 143 sets it back to
        // 2.
        QTest::newRow("back to 143") << QStringList { "in-port=993", "in-port=143" } << "imap4"
                                     << "143"
                                     << "2"
                                     << "587"
                                     << "2";
        QTest::newRow("SMTP on 465") << QStringList { "out-port=465" } << "imap4"
                                     << "143"
                                     << "2"
                                     << "465"
                                     << "1";
        QTest::newRow("SMTP with SSL") << QStringList { "out-security=1" } << "imap4"
                                       << "143"
                                       << "2"
                                       << "465"
                                       << "1";
        // 10143 belongs to no standard pairing, so neither the change of security nor that of type
        // may replace it. Without the first step the same choices would end at 995.
        QTest::newRow("a port of its own keeps it")
            << QStringList { "in-port=10143", "in-security=1", "type=pop3" } << "pop3"
            << "10143"
            << "1"
            << "587"
            << "2";
        // Security 0 shares port 587 with security 2, so the port stays where it was.
        QTest::newRow("no security on the standard port") << QStringList { "out-security=0" } << "imap4"
                                                          << "143"
                                                          << "2"
                                                          << "587"
                                                          << "0";
    }

    void newAccountIsSecuredOnTheStandardPorts()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, service);
        QFETCH(QString, inPort);
        QFETCH(QString, inSecurity);
        QFETCH(QString, outPort);
        QFETCH(QString, outSecurity);

        PREFERENCES_MAIL dialog;
        child<QLineEdit>(&dialog, "f_mailboxname")->setText(QStringLiteral("Secured"));
        // An unknown item data gives index -1 and with it an empty current data, which the
        // comparison catches. The comparison returns from the lambda only, so the remaining steps
        // still run after it has failed the test.
        const auto choose = [&dialog](const char *name, const QString &data) {
            auto *box = child<QComboBox>(&dialog, name);
            box->setCurrentIndex(box->findData(data));
            QCOMPARE(box->currentData().toString(), data);
        };
        // Steps run in the order listed, as a user would take them. "in-port=993" splits at the
        // first equals sign into the field "in-port" and the value "993"; a field not named in the
        // branches is taken as the outgoing port.
        for (const QString &step : steps) {
            const QString field = step.section(QLatin1Char('='), 0, 0);
            const QString value = step.section(QLatin1Char('='), 1);
            if (field == QLatin1String("type"))
                choose("f_in_servertype", value);
            else if (field == QLatin1String("in-security"))
                choose("f_in_security", value);
            else if (field == QLatin1String("out-security"))
                choose("f_out_security", value);
            else
                child<QSpinBox>(&dialog, field == QLatin1String("in-port") ? "f_in_port" : "f_out_port")
                    ->setValue(value.toInt());
        }
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const MailAccountConfiguration config(dialog.accountId());
        QVERIFY(config.services().contains(service));
        // The incoming settings are filed under the chosen type, the outgoing ones under "smtp"
        // whatever that type is.
        const auto in = config.serviceConfiguration(service);
        const auto out = config.serviceConfiguration(QStringLiteral("smtp"));
        QCOMPARE(in.value(QStringLiteral("port")), inPort);
        QCOMPARE(in.value(QStringLiteral("encryption")), inSecurity);
        QCOMPARE(out.value(QStringLiteral("port")), outPort);
        QCOMPARE(out.value(QStringLiteral("encryption")), outSecurity);
    }

    // No account is loaded, so there is no stored account yet whose folders could be offered.
    void newAccountsChooseFoldersOnlyOnceStored()
    {
        PREFERENCES_MAIL dialog;
        QVERIFY(!child<QToolButton>(&dialog, "f_folder_drafts_sel")->isEnabled());
        QVERIFY(!child<QToolButton>(&dialog, "f_folder_resume_sel")->isEnabled());
    }

    // Each server's own authorities and trusted certificate, in the forms a
    // fingerprint is pasted in; a text that is no whole fingerprint is
    // refused rather than stored as trusting nothing or something else.
    void keepsEachServersCertificateTrust_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");
        // 32 pairs of digits, 95 characters with the colons. Upper case between colons is also the
        // form in which every accepted spelling is stored, so the first three rows expect this
        // same text.
        const QString pairs = QStringLiteral("AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:"
                                             "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
        QTest::newRow("pairs between colons") << pairs << true << pairs;
        QTest::newRow("lower case without separators") << pairs.toLower().remove(':') << true << pairs;
        QTest::newRow("pairs between blanks") << QString(pairs).replace(':', ' ') << true << pairs;
        // An empty field is valid input and means that no certificate is trusted, unlike an
        // incomplete one.
        QTest::newRow("none") << QString() << true << QString();
        // Cutting three characters removes the last colon and pair and leaves 31 pairs; the next
        // row has 33. Both consist of well-formed pairs, so only the count can reject them.
        QTest::newRow("a pair short") << pairs.left(pairs.size() - 3) << false << QString();
        QTest::newRow("a pair long") << pairs + QStringLiteral(":00") << false << QString();
        QTest::newRow("not hexadecimal")
            << QString(pairs).replace(0, 2, QStringLiteral("XY")) << false << QString();
    }
    // Sets the authority file for the incoming server only and the fingerprint for the outgoing
    // one only, so that a value stored under the wrong server shows up.
    void keepsEachServersCertificateTrust()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        const QString caFile = MailServers::instance()->caFile();
        TestSupport::MessageLog log;
        PREFERENCES_MAIL dialog;
        fill(&dialog, MailServers::instance()->imapPort());
        DialogAnswerer::startAnswering();
        // The answer is set up before the click, since click runs the button's handler before it
        // returns and the file dialog needs its answer during that time.
        DialogAnswerer::answerFile(caFile);
        child<QToolButton>(&dialog, "f_in_cafile_sel")->click();
        DialogAnswerer::stopAnswering();
        QCOMPARE(child<QLineEdit>(&dialog, "f_in_cafile")->text(), caFile);
        child<QLineEdit>(&dialog, "f_out_fingerprint")->setText(typed);
        dialog.show();
        dialog.accept();
        if (!accepted) {
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.result(), 0);
            // Refusal has to come before anything is stored: without a valid id, no half-made
            // account is left behind.
            QVERIFY(!dialog.accountId().isValid());
            QCOMPARE(log.titles(), QStringList { "Mail account not saved" });
            return;
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const MailAccountId id = dialog.accountId();
        const MailAccountConfiguration config(id);
        const auto in = config.serviceConfiguration(QStringLiteral("imap4"));
        const auto out = config.serviceConfiguration(QStringLiteral("smtp"));
        // Each server holds just the setting typed for it, and the other one reads as empty.
        QCOMPARE(in.value(MailCertificate::caFileKey()), caFile);
        QCOMPARE(in.value(MailCertificate::trustedKey()), QString());
        QCOMPARE(out.value(MailCertificate::caFileKey()), QString());
        QCOMPARE(out.value(MailCertificate::trustedKey()), stored);

        // Shown again as stored; emptied, nothing is trusted any more.
        MailAccount again(id);
        MailAccountConfiguration againConfig(id);
        PREFERENCES_MAIL edit;
        edit.load(&again, &againConfig);
        QCOMPARE(child<QLineEdit>(&edit, "f_in_cafile")->text(), caFile);
        QCOMPARE(child<QLineEdit>(&edit, "f_out_fingerprint")->text(), stored);
        child<QLineEdit>(&edit, "f_in_cafile")->clear();
        child<QLineEdit>(&edit, "f_out_fingerprint")->clear();
        // Saves over the same account, as the dialog was loaded with its id.
        edit.accept();
        QCOMPARE(edit.result(), int(QDialog::Accepted));
        const MailAccountConfiguration cleared(id);
        // The key itself has to be gone. Asking for its value would not show this, because an
        // entry stored empty and a missing one both compare equal to an empty string.
        QVERIFY(!cleared.serviceConfiguration(QStringLiteral("imap4"))
                     .values()
                     .contains(MailCertificate::caFileKey()));
        QVERIFY(!cleared.serviceConfiguration(QStringLiteral("smtp"))
                     .values()
                     .contains(MailCertificate::trustedKey()));
    }
};

// Supplies main with the application object that widgets need. The include after it brings in the
// generated meta-object code, needed here because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(tst_PreferencesMail)
#include "tst_preferences_mail.moc"
