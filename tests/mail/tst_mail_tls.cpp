/*
 * Runs real mail actions against a local TLS stub that presents a chosen certificate chain, and
 * judges them by what the stub received before and after encryption and by the certificate part of
 * the action's status. The certificates are made once; before each case the made authority is put
 * into the settings and the store is cleared. A case gives the stub its certificate first, then
 * creates an account that points to the stub's port, then starts the action and waits for its end.
 * The stub has to stay alive until then, since its recorded bytes are the evidence.
 */
#include "database/msettings.h"
#include "mail/mailcertificate.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "testcertificates.h"
#include "tlsstub.h"
#include "windowless.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The mail servers' certificates: the whole chain is checked before a login
// leaves, for IMAP, POP3 and SMTP, with TLS from the start or after
// STARTTLS; what is refused is reported with the certificate's
// fingerprint, and only what the account trusts on purpose is accepted
// besides the authorities.
class tst_MailTls : public QObject
{
    Q_OBJECT

private:
    // Filled by initTestCase and only read afterwards. The names in the data rows are keys into
    // it, so a new row needs a certificate of that name made there.
    TestCertificates m_certificates;

    static QString serviceOf(TlsStub::Protocol protocol)
    {
        // The enum value is the index, so the order here has to be that of TlsStub::Protocol.
        const char *names[] = { "imap4", "pop3", "smtp" };
        return QString::fromLatin1(names[protocol]);
    }
    // An account whose server of protocol is the stub.
    static MailAccountId stubAccount(TlsStub::Protocol protocol, bool implicitTls, const TlsStub &stub,
        const QMap<QString, QString> &values = {})
    {
        // An account is made with an incoming service even when SMTP is tested: the stub then
        // takes the place of the "smtp" service alone, and the incoming one is imap4.
        const QString incoming = protocol == TlsStub::Pop3 ? QStringLiteral("pop3") : QStringLiteral("imap4");
        const MailAccountId id = MailServers::instance()->addAccount(incoming, QStringLiteral("2"));
        MailAccount account(id);
        MailAccountConfiguration config(id);
        // A reference into config: the values set through it reach the store only with
        // updateAccount below.
        auto &sc = config.serviceConfiguration(serviceOf(protocol));
        sc.setValue(QStringLiteral("port"), QString::number(stub.serverPort()));
        // The mode has to be the one the stub was constructed with: "1" for TLS from the first
        // byte, "2" for an upgrade by STARTTLS.
        sc.setValue(QStringLiteral("encryption"), implicitTls ? QStringLiteral("1") : QStringLiteral("2"));
        // The extra values go into the same service section, so a CA file or a trusted fingerprint
        // applies to this service of this account.
        for (auto it = values.begin(); it != values.end(); ++it)
            sc.setValue(it.key(), it.value());
        MailStore::instance()->updateAccount(&account, &config);
        return id;
    }
    // Fetches from the account, or sends a message through it; the action
    // has ended.
    static std::unique_ptr<MailServiceAction> connectTo(TlsStub::Protocol protocol, const MailAccountId &id)
    {
        // Held by the base class, because waiting and reading the status are the same for both
        // kinds. The caller owns the action and reads its status after the end.
        std::unique_ptr<MailServiceAction> action;
        if (protocol == TlsStub::Smtp) {
            MailMessage m = MailServers::outgoing(id);
            m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
            // transmitMessages gets only the account's id, so the message has to be in the store,
            // marked for the outbox, before the action starts.
            MailStore::instance()->addMessage(&m);
            auto *transmit = new MailTransmitAction;
            action.reset(transmit);
            transmit->transmitMessages(id);
        } else {
            auto *retrieval = new MailRetrievalAction;
            action.reset(retrieval);
            retrieval->synchronize(id, 20);
        }
        QSignalSpy spy(action.get(), &MailServiceAction::activityChanged);
        // The activity is looked at before each wait, so an action that ended before the spy
        // existed costs no time. 600 waits of 100 ms make at most about a minute; after that the
        // action is returned still InProgress, and the comparison with Failed in the chain test
        // does not hold.
        for (int i = 0; i < 600 && action->activity() == MailServiceAction::InProgress; ++i)
            spy.wait(100);
        return action;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initWindowlessTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
        using Options = TestCertificates::Options;
        const QString here = QStringLiteral("IP:127.0.0.1");
        // The options are the name the certificate is issued for, the issuer (none: self-signed),
        // whether it is an authority, and whether it has expired. An issuer stands before those
        // that name it: "authority" comes first, and "website" precedes "forged".
        const QList<QPair<QString, Options>> made = {
            { "authority", { QString(), QString(), true, false } },
            { "server", { here, "authority", false, false } },
            { "elsewhere", { QStringLiteral("DNS:mail.example.org"), "authority", false, false } },
            { "selfsigned", { here, QString(), false, false } },
            { "changed", { here, QString(), false, false } },
            { "expired", { here, "authority", false, true } },
            // An ordinary certificate of a web site, and one signed with its key.
            { "website", { QStringLiteral("DNS:www.example.org"), "authority", false, false } },
            { "forged", { here, "website", false, false } },
        };
        for (const auto &m : made)
            QVERIFY2(m_certificates.make(m.first, m.second), qPrintable(m_certificates.error()));
    }
    void init()
    {
        // Set again for each case, because the test of the account's own trust empties this
        // setting and later cases would otherwise know no authority.
        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), m_certificates.certificate(QStringLiteral("authority")));
        MailServers::clearStore();
    }

    void checksTheWholeChainBeforeTheLogin_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("implicitTls");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QString>("problem"); // empty: accepted
        // A chain starts with the server's own certificate, followed by its issuer where one is
        // sent. In the last case the signatures lead without a gap from "forged" over "website" to
        // the known authority; only the missing right of "website" to sign others makes it fail.
        const struct
        {
            const char *name;
            QStringList chain;
            QString problem;
        } cases[] = {
            { "right name", { "server" }, QString() },
            { "another name", { "elsewhere" }, "issued for another server than 127.0.0.1" },
            { "self-signed", { "selfsigned" }, "not signed by a trusted certificate authority" },
            { "expired", { "expired" }, "has expired" },
            { "signed by an ordinary certificate", { "forged", "website" }, "no certificate authority" },
        };
        const char *protocols[] = { "imap", "pop3", "smtp" };
        // Three protocols, two modes and five cases give 30 rows, with names such as "pop3
        // starttls expired". The names above are indexed by the enum value too.
        for (int p = TlsStub::Imap; p <= TlsStub::Smtp; ++p) {
            for (bool implicitTls : { true, false }) {
                for (const auto &c : cases)
                    QTest::addRow("%s %s %s", protocols[p], implicitTls ? "tls" : "starttls", c.name)
                        << p << implicitTls << c.chain << c.problem;
            }
        }
    }
    void checksTheWholeChainBeforeTheLogin()
    {
        QFETCH(int, protocol);
        QFETCH(bool, implicitTls);
        QFETCH(QStringList, chain);
        QFETCH(QString, problem);
        const auto p = TlsStub::Protocol(protocol);
        TlsStub stub(p, implicitTls);
        // The private key is that of the chain's first certificate, the one the server proves to
        // own in the handshake.
        QVERIFY(stub.setCertificate(m_certificates.chain(chain), m_certificates.key(chain.first())));
        const auto action = connectTo(p, stubAccount(p, implicitTls, stub));

        // Failed is expected for good certificates as well, since the stub accepts no login. The
        // activity therefore tells nothing about the certificate; the received bytes and the
        // reported problem do.
        QCOMPARE(action->activity(), MailServiceAction::Failed);
        const MailServiceAction::Status status = action->status();
        if (problem.isEmpty()) {
            // The stub refuses every login: it came, over TLS.
            QVERIFY2(
                stub.securedReceived().contains(stub.loginCommand()), stub.securedReceived().constData());
            // The failure has to come from the login alone, with no complaint about the
            // certificate.
            QVERIFY2(status.certificate.problem.isEmpty(), qPrintable(status.certificate.problem));
            return;
        }
        // Nothing at all may arrive once encryption is up. Before it, STARTTLS needs some plain
        // commands, so there only the login is ruled out.
        QVERIFY2(stub.securedReceived().isEmpty(), stub.securedReceived().constData());
        QVERIFY2(!stub.plainReceived().contains(stub.loginCommand()), stub.plainReceived().constData());
        QVERIFY2(status.certificate.problem.contains(problem), qPrintable(status.certificate.problem));
        // The fingerprint is that of the server's own certificate, even where the fault lies with
        // its issuer: for "forged" signed by "website" it is the one of "forged".
        QCOMPARE(status.certificate.fingerprint,
            MailCertificate::fingerprintText(m_certificates.fingerprint(chain.first())));
        QCOMPARE(status.certificate.server, QStringLiteral("127.0.0.1:%1").arg(stub.serverPort()));
        QCOMPARE(status.certificate.service, serviceOf(p));
        // The general text has to carry the problem too, for whoever shows only that.
        QVERIFY2(status.text.contains(status.certificate.problem), qPrintable(status.text));
    }

    void trustsTheAccountsAuthoritiesAndOneCertificate_data()
    {
        QTest::addColumn<QString>("presented");
        QTest::addColumn<QString>("caFile"); // a certificate's name, or a path
        QTest::addColumn<QString>("trusted"); // the certificate whose fingerprint the account trusts
        QTest::addColumn<QString>("problem"); // empty: accepted
        // With the program's setting emptied, the same certificate fails here and passes in the
        // next row, so the account's file alone makes the difference.
        QTest::newRow("authority known to no one")
            << "server" << QString() << QString() << "not signed by a trusted certificate authority";
        QTest::newRow("the account's authority") << "server"
                                                 << "authority" << QString() << QString();
        QTest::newRow("an authority file that cannot be read")
            << "server"
            << "/nonexistent/authority.pem" << QString()
            << "No certificate could be read from the file /nonexistent/authority.pem";
        QTest::newRow("the trusted certificate") << "selfsigned" << QString() << "selfsigned" << QString();
        // Like "selfsigned" it is self-signed and issued for the same address. Only the
        // fingerprint differs, so trust is bound to one certificate and not to the server's name.
        QTest::newRow("a changed certificate") << "changed" << QString() << "selfsigned"
                                               << "not signed by a trusted certificate authority";
        // An authority of the account's own replaces the missing signer, not the check of the
        // name.
        QTest::newRow("the account's authority does not pass another name")
            << "elsewhere"
            << "authority" << QString() << "issued for another server";
    }
    void trustsTheAccountsAuthoritiesAndOneCertificate()
    {
        QFETCH(QString, presented);
        QFETCH(QString, caFile);
        QFETCH(QString, trusted);
        QFETCH(QString, problem);
        // Only what the account names; not the program's setting.
        MSettings::instance()->setValue(QStringLiteral("mail/ca-certificates"), QString());
        TlsStub stub(TlsStub::Imap, true);
        // The certificate goes out without its issuer, so the client can complete the chain only
        // from the account's CA file.
        QVERIFY(stub.setCertificate(m_certificates.certificate(presented), m_certificates.key(presented)));
        QMap<QString, QString> values;
        // A value that starts with a slash is taken as a path as it stands; another is the name of
        // a made certificate and is replaced by that certificate's file.
        if (!caFile.isEmpty())
            values.insert(MailCertificate::caFileKey(),
                caFile.startsWith('/') ? caFile : m_certificates.certificate(caFile));
        if (!trusted.isEmpty())
            values.insert(MailCertificate::trustedKey(),
                MailCertificate::fingerprintText(m_certificates.fingerprint(trusted)));
        const MailAccountId id = stubAccount(TlsStub::Imap, true, stub, values);
        const auto action = connectTo(TlsStub::Imap, id);

        const MailServiceAction::Status status = action->status();
        // Compared both ways: the login has to arrive when no problem is expected, and must not
        // arrive when one is.
        QCOMPARE(stub.securedReceived().contains(stub.loginCommand()), problem.isEmpty());
        if (problem.isEmpty()) {
            QVERIFY2(status.certificate.problem.isEmpty(), qPrintable(status.certificate.problem));
        } else {
            QVERIFY2(status.certificate.problem.contains(problem), qPrintable(status.certificate.problem));
            // This holds for the unreadable authority file as well: the problem names the file,
            // while the fingerprint is still that of the presented certificate.
            QCOMPARE(status.certificate.fingerprint,
                MailCertificate::fingerprintText(m_certificates.fingerprint(presented)));
        }
    }
};

QTEST_GUILESS_MAIN(tst_MailTls)
#include "tst_mail_tls.moc"
