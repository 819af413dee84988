/*
 * Sends newsletters from a real DOCUMENT_SPAMMER window to local test servers and checks what
 * arrived, what the window told the user and what the store recorded. init() puts project P and
 * newsletter n1 into a fresh store; person() and linkReports() hang contacts and reports on them,
 * openNewsletter() loads the window and runOf() performs one run and returns the list of what was
 * not sent. The contact links decide the recipients, and the mail store carries the memory of
 * earlier sendings from one window to the next, which the continuing runs rely on. Contacts and
 * reports are set up before the run that should use them.
 */
#include "database/clock.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/usercache.h"
#include "doctypes/doctypes.h"
#include "mail/mailstore.h"
#include "mailclient/document_spammer.h"
#include "mailclient/document_spammer_form.h"
#include "mailclient/document_spammer_form_mail.h"
#include "mailservers.h"
#include "mimereader.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model_proxy.h"
#include "reports/report_generator.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

// Newsletters: the recipients of a project's links, one message per
// mailbox with the footer and the attachments, and runs that continue
// where an earlier one stopped without sending anything twice.
class tst_Newsletter : public QObject
{
    Q_OBJECT

private:
    StoreDb m_db;

    // Stores a contact and links it to project P under the id "l-" plus its own, so "l-p3" is the
    // link to take away when p3 is to leave the project. The surname is X for everyone: "Ann"
    // appears as "Ann X". Without a zone the key is left out.
    void person(
        const QString &id, const QString &name, const QStringList &addresses, const QVariantList &zone = {})
    {
        QVariantList emails;
        for (const QString &a : addresses)
            emails.append(QVariantMap { { "email", a } });
        QVariantMap doc { { "firstname", name }, { "surname", "X" }, { "email", emails } };
        if (!zone.isEmpty())
            doc.insert("zone", zone);
        QVERIFY(!m_db.put(id.toUtf8(), "person", doc).isEmpty());
        link(QStringLiteral("l-") + id, id, QStringLiteral("person"));
    }
    // The project is the first end of the link and the document the second.
    void link(const QString &linkId, const QString &id, const QString &doctype)
    {
        QVERIFY(!m_db.link(linkId.toUtf8(), "P", "project", id.toUtf8(), doctype.toUtf8()).isEmpty());
    }
    // The caller owns the window. A run that succeeds closes it and may delete it too, so callers
    // hold it in a QPointer; deleting a null one does nothing.
    DOCUMENT_SPAMMER *openNewsletter()
    {
        auto *window = new DOCUMENT_SPAMMER;
        // No pause between messages, so a run takes no longer than the servers need.
        window->spammerForm->sendPause = 0;
        window->show();
        window->slotLoad("n1");
        return window;
    }
    static QStringList runOf(DOCUMENT_SPAMMER *window)
    {
        // The spy is attached before the run starts, because a run can end within sendNewsletter()
        // itself. Its count is then already one, and wait() would stand for 60 seconds for a
        // second signal.
        QSignalSpy finished(window->spammerForm, &DOCUMENT_SPAMMER_form::sigRunFinished);
        window->spammerForm->sendNewsletter();
        // A run without an end gives a list that no case expects, so the compare fails with "no
        // end" in its output.
        if (!finished.count() && !finished.wait(60000))
            return { QStringLiteral("no end") };
        // The signal's first argument lists what was not sent; an empty list means that nothing
        // failed.
        return finished.first().first().toStringList();
    }
    // Reports hang on the newsletter through links, as the form saves them.
    void linkReports(const QStringList &reports)
    {
        for (const QString &report : reports)
            QVERIFY(!m_db.link(("lr-" + report).toUtf8(), report.toUtf8(), "report", "n1", "note").isEmpty());
    }
    // Counts what the server took since init(), across all windows of a case, with addresses in
    // lower case. A mailbox served twice shows as 2, and one never reached has no entry.
    QMap<QString, int> receivedCounts() const
    {
        QMap<QString, int> counts;
        for (const auto &r : MailServers::instance()->received())
            for (const QString &to : r.to)
                ++counts[to.toLower()];
        return counts;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        // No zones are known: zoned documents are refused.
        orvi::userCache = new USER_CACHE(this);
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
        REPORT_generator::setRendererProgram(QStringLiteral(ORVI_PROGRAM));
    }
    void init()
    {
        TestSupport::resetState();
        // One case sets the clock by hand, and without the reset its time would stay for the cases
        // after it.
        Clock::reset();
        m_db.create(QStringLiteral("newsletter"));
        MailServers::instance()->resetForCase();
        const MailAccountId account
            = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailAccount a = MailStore::instance()->account(account);
        // The sender's address matters beyond the From line: the footer's unsubscribe link is
        // expected to point to it.
        a.setFromAddress(MailAddress(QStringLiteral("Zoe"), QStringLiteral("zoe@example.org")));
        QVERIFY(MailStore::instance()->updateAccount(&a));
        QVERIFY(!m_db.put("P", "project", { { "name", "Project P" } }).isEmpty());
        // The ids P and n1 are fixed, as the helpers and the expected headers use them. The
        // attachment is inline base64, the form in which the store takes it.
        QVERIFY(
            !m_db.put("n1", "note",
                     { { "name", "News" }, { "icon", "email" }, { "description", "<p>Hello <b>all</b></p>" },
                         { "_attachments",
                             QVariantMap { { "offer.pdf",
                                 QVariantMap { { "content_type", "application/pdf" },
                                     { "data",
                                         QString::fromLatin1(QByteArray("%PDF offer").toBase64()) } } } } } })
                 .isEmpty());
        link(QStringLiteral("l-n1"), QStringLiteral("n1"), QStringLiteral("note"));
    }

    void sendsOneMessagePerMailboxWithFooterAndAttachment()
    {
        // Five addresses come down to three mailboxes: Ann has two, Bea and Cid share one written
        // in different case, and Zed's zoned document is refused.
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org", "two@x.org" });
        person(QStringLiteral("p2"), QStringLiteral("Bea"), { "A@x.org" });
        person(QStringLiteral("p3"), QStringLiteral("Cid"), { "a@x.org" });
        person(QStringLiteral("pz"), QStringLiteral("Zed"), { "zed@x.org" }, { "z1" });
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        QCOMPARE(window->spammerForm->recipients->rowCount(), 3);
        TestSupport::MessageLog log;
        // The mail date has whole seconds, so the time set here must have no milliseconds or the
        // compare with the header would fail.
        const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
        Clock::setNow(now);
        QCOMPARE(runOf(window), QStringList());
        // Either way of closing counts: the window may be hidden or already deleted.
        QTRY_VERIFY(window.isNull() || !window->isVisible());
        // The window closes with a word of what went.
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.messages().first().text(), QStringLiteral("The newsletter was sent to 3 recipient(s)."));

        const auto received = MailServers::instance()->received();
        QCOMPARE(received.size(), 3);
        QStringList to;
        for (const auto &r : received) {
            // One recipient per message, so nobody sees another one's address.
            QCOMPARE(r.to.size(), 1);
            // Mail lines have to end in CR LF; a lone CR or LF would be counted here.
            QCOMPARE(MimeReader::bareLineEnds(r.bytes), 0);
            to.append(r.to.first().toLower());
            const QVariantMap mail = MimeReader::read(r.bytes);
            QCOMPARE(MimeReader::header(mail, "x-project-id"), QStringLiteral("P"));
            QCOMPARE(MimeReader::header(mail, "subject"), QStringLiteral("News"));
            QCOMPARE(QDateTime::fromString(MimeReader::header(mail, "date"), Qt::RFC2822Date), now);
            const QVariantMap body = mail.value("body").toMap();
            // The order is text, footer, attachment. The leaves are therefore numbered 0 and 1 for
            // the newsletter, 2 and 3 for the footer, and 4 for the file.
            QCOMPARE(MimeReader::shape(body),
                QStringLiteral("multipart/mixed[multipart/alternative[text/plain,text/html],"
                               "multipart/alternative[text/plain,text/html],application/pdf]"));
            const QVariantList leaves = MimeReader::leaves(body);
            const QByteArray footer
                = QByteArray::fromBase64(leaves.at(3).toMap().value("data").toByteArray());
            // The subject names the project by its id, with the blank written as %20 because it
            // stands in a link.
            QVERIFY2(footer.contains("href=\"mailto:zoe@example.org?subject=unsubscribe%20P\""),
                footer.constData());
            QCOMPARE(QByteArray::fromBase64(leaves.at(4).toMap().value("data").toByteArray()),
                QByteArray("%PDF offer"));
            QCOMPARE(leaves.at(4).toMap().value("filename").toString(), QStringLiteral("offer.pdf"));
        }
        // The order of sending is not part of what is checked.
        to.sort();
        QCOMPARE(to, (QStringList { "a@x.org", "one@x.org", "two@x.org" }));
    }

    // Each contact's entry goes exactly where the table shows it, or not at
    // all: an entry that is not one address (a bracket, line breaks, a
    // second address after it) is refused with the person named, and the
    // others still get theirs.
    void sendsOnlyToTheAddressShown()
    {
        // Five entries are to be refused. Fay's has nothing but a line break after the address, so
        // it still is one address and goes out, like Gus's plain one.
        const QList<QPair<QString, QString>> entries = {
            { "Anna", "anna@x.org> <eve@evil.example>" },
            { "Bea", "bea@x.org\r\n<eve@evil.example>" },
            { "Cid", "cid@x.org\n<eve@evil.example>" },
            { "Dan", "dan@x.org\rBcc: eve@evil.example" },
            { "Eva", "eva@x.org, eve@evil.example" },
            { "Fay", "fay@x.org\r\n" },
            { "Gus", "gus@x.org" },
        };
        for (int i = 0; i < entries.size(); ++i)
            person(QStringLiteral("p%1").arg(i), entries.at(i).first, { entries.at(i).second });
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        // All seven are shown in the table; the refusal comes with the run.
        QCOMPARE(window->spammerForm->recipients->rowCount(), entries.size());
        const QStringList notSent = runOf(window);
        QCOMPARE(notSent.size(), 5);
        for (const char *name : { "Anna", "Bea", "Cid", "Dan", "Eva" }) {
            // A told line starts with the person and the quoted entry, for example Anna X, ".
            // There has to be exactly one for each refused person.
            const QStringList told = notSent.filter(QStringLiteral("%1 X, \"").arg(name));
            QVERIFY2(
                told.size() == 1 && told.first().endsWith(QStringLiteral("not a mail address, not sent")),
                qPrintable(notSent.join(QLatin1Char('\n'))));
        }

        QMap<QString, QString> shown;
        // Column 1 is the name and column 0 the address, read from the table as the user sees it.
        // The table is still there because a run with unsent entries leaves the window open.
        for (int row = 0; row < window->spammerForm->recipients->rowCount(); ++row)
            shown.insert(window->spammerForm->recipients->item(row, 1)->text(),
                window->spammerForm->recipients->item(row, 0)->text());
        const auto received = MailServers::instance()->received();
        QCOMPARE(received.size(), 2);
        QStringList names;
        for (const auto &r : received) {
            const QVariantMap mail = MimeReader::read(r.bytes);
            const QString to = MimeReader::header(mail, "to");
            const QString name = to.section(QLatin1String(" <"), 0, 0);
            names.append(name);
            QCOMPARE(to, QStringLiteral("%1 <%2>").arg(name, shown.value(name)));
            // The To header checked above is just text in the mail. The RCPT command decides where
            // the server delivers, so it has to name the same address, and there has to be one of
            // it.
            QCOMPARE(r.lines.filter(QStringLiteral("RCPT")),
                QStringList { QStringLiteral("RCPT TO:<%1>").arg(shown.value(name)) });
            QVERIFY(!r.bytes.contains("evil"));
        }
        names.sort();
        QCOMPARE(names, (QStringList { "Fay X", "Gus X" }));
        delete window;
    }

    void refusedSaveSendsNothing()
    {
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org" });
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        QCOMPARE(window->spammerForm->recipients->rowCount(), 1);
        StandIn standIn;
        // The store is rerouted after the window has loaded, so opening it is not affected.
        m_db.routeThrough(standIn);
        // Only a PUT on the newsletter itself is answered with the error, so the failure is that
        // of the save which precedes the sending.
        standIn.setResponder([](const StandIn::Logged &r, StandIn::Answer *a) {
            if (r.method != "PUT" || !r.path.endsWith("/n1"))
                return false;
            *a = StandIn::json(500, R"({"error":"internal","reason":"disk full"})");
            return true;
        });
        TestSupport::MessageLog log;
        QSignalSpy finished(window->spammerForm, &DOCUMENT_SPAMMER_form::sigRunFinished);
        // Called directly and not through runOf(), because no end signal is expected and runOf()
        // would wait its full 60 seconds for it.
        window->spammerForm->sendNewsletter();
        // The refusal is known when sendNewsletter() returns: no run is left open, no progress
        // window was made and no end is signalled.
        QVERIFY(!window->spammerForm->isSending());
        QVERIFY(!window->spammerForm->findChild<DOCUMENT_SPAMMER_form_mail *>());
        QVERIFY(log.allText().contains(QStringLiteral("disk full")));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(MailServers::instance()->received().size(), 0);
        delete window;
    }

    void runsContinueWithoutSendingTwice()
    {
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org" });
        person(QStringLiteral("p2"), QStringLiteral("Bea"), { "refused2@x.org" });
        person(QStringLiteral("p3"), QStringLiteral("Cid"), { "three@x.org" });
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();

        // Cancel in the pause before the first message sends nothing.
        window->spammerForm->sendPause = 50;
        // runOf() does not fit here, as the run has to be met while it is still waiting. The 50
        // set above leaves it waiting after sendNewsletter() returns.
        QSignalSpy finished(window->spammerForm, &DOCUMENT_SPAMMER_form::sigRunFinished);
        window->spammerForm->sendNewsletter();
        // The log starts after the first call, so its one message belongs to the second call,
        // which is turned away because a run is going on.
        TestSupport::MessageLog log;
        window->spammerForm->sendNewsletter();
        QCOMPARE(log.count(), 1);
        auto *progress = window->spammerForm->findChild<DOCUMENT_SPAMMER_form_mail *>();
        QVERIFY(progress);
        // Emitting the signal stands for the user's cancel. The run ends within this statement, so
        // the checks below need no wait.
        emit progress->canceled();
        QCOMPARE(finished.count(), 1);
        // All three are reported as not sent, since the pause before the first message was not
        // over.
        QCOMPARE(finished.first().first().toStringList().size(), 3);
        QCOMPARE(MailServers::instance()->received().size(), 0);

        // The refused address is listed and the window stays.
        window->spammerForm->sendPause = 0;
        const QStringList notSent = runOf(window);
        QCOMPARE(notSent.size(), 1);
        // A refused recipient is listed as the address, a colon and the reason.
        QVERIFY2(notSent.first().startsWith(QStringLiteral("refused2@x.org: ")), qPrintable(notSent.first()));
        QVERIFY(!window.isNull() && window->isVisible());
        QTRY_COMPARE(receivedCounts(), (QMap<QString, int> { { "one@x.org", 1 }, { "three@x.org", 1 } }));
        delete window;

        // A new window on the same store: the sent are skipped, an unlinked
        // contact gets nothing, a new one gets its message.
        QVERIFY(m_db.remove("l-p3"));
        person(QStringLiteral("p4"), QStringLiteral("Dan"), { "four@x.org" });
        window = openNewsletter();
        QCOMPARE(runOf(window).size(), 1);
        QCOMPARE(receivedCounts(),
            (QMap<QString, int> { { "one@x.org", 1 }, { "three@x.org", 1 }, { "four@x.org", 1 } }));
        delete window;
    }

    void runThatCouldNotRecordASendingSendsItNeverAgain()
    {
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org" });
        person(QStringLiteral("p2"), QStringLiteral("Bea"), { "two@x.org" });
        // The store refuses to record the message to one@x.org as sent,
        // after the mail server took it.
        QVERIFY(MailServers::onStoreFile(
            { QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON messages WHEN "
                             "(NEW.status & %1) <> 0 AND NEW.recipients LIKE "
                             "'%one@x.org%' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(quint64(MailMessage::Sent)) }));
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        QCOMPARE(runOf(window), QStringList { QStringLiteral("one@x.org: sent, but not recorded") });
        // With the trigger gone the store would accept the update again, so the second run is not
        // held back by a refusing store.
        QVERIFY(MailServers::onStoreFile({ QStringLiteral("DROP TRIGGER refuse") }));
        QCOMPARE(receivedCounts(), (QMap<QString, int> { { "one@x.org", 1 }, { "two@x.org", 1 } }));
        delete window;

        // A new window has no memory of the first run: what it knows of the doubtful sending can
        // only come from the store.
        window = openNewsletter();
        // It cannot be proved that the message was recorded, so the entry is reported again and
        // the counts stay at one.
        QCOMPARE(runOf(window), QStringList { QStringLiteral("one@x.org: sent, but not recorded") });
        QCOMPARE(receivedCounts(), (QMap<QString, int> { { "one@x.org", 1 }, { "two@x.org", 1 } }));
        delete window;
    }

    void runThatFindsEveryoneReachedSaysSo()
    {
        // Three mailboxes of two people: the text expected from the second run counts mailboxes.
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org", "two@x.org" });
        person(QStringLiteral("p2"), QStringLiteral("Bea"), { "three@x.org" });
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        TestSupport::MessageLog log;
        QCOMPARE(runOf(window), QStringList());
        QTRY_COMPARE(MailServers::instance()->received().size(), 3);
        QCOMPARE(log.count(), 1);
        delete window;
        // Cleared so that the title compare below sees the second run's message alone.
        log.clear();

        window = openNewsletter();
        QCOMPARE(runOf(window), QStringList());
        QCOMPARE(log.titles(), QStringList { QStringLiteral("Sending newsletter") });
        // Plain text keeps names or addresses in the message from being read as markup.
        QCOMPARE(log.messages().first().format(), Qt::PlainText);
        QVERIFY2(
            log.allText().contains(QStringLiteral("already reached all 3 recipient(s); nothing was sent")),
            qPrintable(log.allText()));
        // Nothing was sent, but nothing is left to do either, so the window closes as after a full
        // run.
        QTRY_VERIFY(window.isNull() || !window->isVisible());
        QCOMPARE(MailServers::instance()->received().size(), 3);
        delete window;
    }

    // The run saves the newsletter first: what another copy of the program
    // or a member's tool stored in it stays.
    void runKeepsWhatTheFormDoesNotShow()
    {
        // The document goes back as it was read, with its revision and attachment, plus one field
        // that the form has no place for. A save that wrote just the form's own fields would lose
        // it.
        QVariantMap stored = m_db.read("n1");
        stored.insert(QStringLiteral("written_by_a_newer_copy"), QStringLiteral("keep me"));
        QVERIFY(!m_db.put("n1", "note", stored).isEmpty());
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org" });
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        QCOMPARE(runOf(window), QStringList());
        QTRY_COMPARE(MailServers::instance()->received().size(), 1);
        delete window;
        const QVariantMap after = m_db.read("n1");
        QCOMPARE(
            after.value(QStringLiteral("written_by_a_newer_copy")).toString(), QStringLiteral("keep me"));
        QVERIFY(after.value(QStringLiteral("_rev")) != stored.value(QStringLiteral("_rev")));
        // The attachment has to come through the save as well.
        QVERIFY(after.value(QStringLiteral("_attachments")).toMap().contains(QStringLiteral("offer.pdf")));
    }

    // A run that reaches some now and found others reached says both; one
    // without anybody to send to says so and leaves the window open.
    void runTellsWhomItReached()
    {
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        TestSupport::MessageLog log;
        // The run still signals its end, with an empty list, so that list alone does not mean that
        // something was sent. The message and the open window tell the difference.
        QCOMPARE(runOf(window), QStringList());
        QVERIFY(!window.isNull() && window->isVisible());
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.messages().first().text(),
            QStringLiteral("The project has no contact with an e-mail address; nothing was sent."));
        QCOMPARE(MailServers::instance()->received().size(), 0);

        // The window opened before this contact existed is used again, so the run has to look up
        // the recipients anew.
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org" });
        log.clear();
        QCOMPARE(runOf(window), QStringList());
        QTRY_VERIFY(window.isNull() || !window->isVisible());
        delete window;
        person(QStringLiteral("p2"), QStringLiteral("Bea"), { "two@x.org", "three@x.org" });
        window = openNewsletter();
        QCOMPARE(runOf(window), QStringList());
        // The log was not cleared after Ann's run: message 0 is hers and message 1 belongs to this
        // one.
        QCOMPARE(log.count(), 2);
        // Three mailboxes in all: two new ones, and Ann's, which the earlier window had served.
        QCOMPARE(log.messages().at(1).text(),
            QStringLiteral(
                "The newsletter was sent to 2 recipient(s). 1 more had it from an earlier sending."));
        QTRY_COMPARE(receivedCounts(),
            (QMap<QString, int> { { "one@x.org", 1 }, { "two@x.org", 1 }, { "three@x.org", 1 } }));
        delete window;
    }

    void reportsAreRenderedForEachRecipient()
    {
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org" });
        person(QStringLiteral("p2"), QStringLiteral("Bea"), { "two@x.org" });
        // The script writes between orvi.begin() and orvi.end() and asks for the contact the
        // report is made for, so the text of the PDF shows whose it is. %1 becomes "First" or
        // "Second".
        const QString page
            = QStringLiteral("<html><body><script>orvi.begin();"
                             "document.write('<p>%1 ' + orvi.document(orvi.contactId()).firstname"
                             " + '</p>'); orvi.end();</script></body></html>");
        QVERIFY(!m_db.put("R1", "report", { { "name", "Card" }, { "source", page.arg("First") } }).isEmpty());
        QVERIFY(
            !m_db.put("R2", "report", { { "name", "Card" }, { "source", page.arg("Second") } }).isEmpty());
        // Both reports are called "Card", so their files cannot be told apart by the start of the
        // name, and the loop below goes by their text.
        linkReports({ "R1", "R2" });
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        QCOMPARE(runOf(window), QStringList());

        const auto received = MailServers::instance()->received();
        QCOMPARE(received.size(), 2);
        for (const auto &r : received) {
            const QString name = r.to.first().startsWith(QLatin1String("one")) ? "Ann" : "Bea";
            const QVariantList leaves = MimeReader::leaves(MimeReader::read(r.bytes).value("body").toMap());
            QStringList pdfs;
            for (const QVariant &leaf : leaves) {
                const QVariantMap part = leaf.toMap();
                // Skips the mail texts and the newsletter's own attachment, which is a PDF too;
                // what remains are the rendered reports.
                if (part.value("type").toString() != QLatin1String("application/pdf")
                    || part.value("filename").toString() == QLatin1String("offer.pdf"))
                    continue;
                QVERIFY(part.value("filename").toString().startsWith(QLatin1String("Card")));
                pdfs.append(TestSupport::pdfText(QByteArray::fromBase64(part.value("data").toByteArray())));
            }
            QCOMPARE(pdfs, (QStringList { "First " + name, "Second " + name }));
        }
    }

    void failedReportStopsTheRun()
    {
        person(QStringLiteral("p1"), QStringLiteral("Ann"), { "one@x.org" });
        person(QStringLiteral("p2"), QStringLiteral("Bea"), { "two@x.org" });
        // This page never calls orvi.begin() or orvi.end(), so the renderer gets no word that it
        // is ready and the report fails.
        QVERIFY(!m_db.put("R3", "report",
                         { { "name", "Never" }, { "source", "<html><body>No announcements</body></html>" } })
                     .isEmpty());
        linkReports({ "R3" });
        TestSupport::MessageLog log;
        QPointer<DOCUMENT_SPAMMER> window = openNewsletter();
        const QStringList notSent = runOf(window);
        // Both are unsent for different reasons: the first entry names the report that failed, the
        // second says that the run was stopped. A contact must not get the newsletter without its
        // report.
        QCOMPARE(notSent.size(), 2);
        QVERIFY2(notSent.at(0).contains(QStringLiteral("\"Never\"")), qPrintable(notSent.at(0)));
        QVERIFY2(notSent.at(1).contains(QStringLiteral("stopped")), qPrintable(notSent.at(1)));
        // One message for the whole run, as it stops at the first failure.
        QCOMPARE(log.titles(), QStringList { QStringLiteral("Problem creating report") });
        QCOMPARE(MailServers::instance()->received().size(), 0);
        QVERIFY(!window.isNull() && window->isVisible());
        delete window;
    }

    // The project tree opens a note as a newsletter and makes a new one
    // under a project.
    void treeOpensNewsletters()
    {
        // The project is linked to the root so that the tree has a way to reach it.
        QVERIFY(!m_db.link("l-root", "root", "project", "P", "project").isEmpty());
        PROJECTTREE *tree = new PROJECTTREE(nullptr, "newslettertest");
        tree->reload();
        PROJECTTREE_model_proxy *proxy = tree->proxyModel();
        // The view is found by its object name, which begins with the name given to the tree
        // above.
        auto *view = tree->findChild<QTreeView *>("newslettertest-projecttree-treeview");
        QVERIFY(view);
        // Searches the whole tree for an exact name. Without a match value(0) gives an invalid
        // index, so callers can poll with isValid(). The index is looked up anew for each use,
        // because rows arrive and move while the tree loads.
        const auto row = [&](const QString &name) {
            return proxy
                ->match(proxy->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive)
                .value(0);
        };
        // Sets both the current index and the selected row, as a click would.
        const auto choose = [&](const QModelIndex &index) {
            view->setCurrentIndex(index);
            view->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        };
        // Finds an action by its visible text, or null; the check after the two lookups catches a
        // changed text before a null is used.
        const auto action = [&](const QString &text) -> QAction * {
            for (QAction *a : tree->findChildren<QAction *>())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
        // Collects visible windows only, so one that is closed but not yet deleted is not counted.
        const auto newsletters = [] {
            QList<DOCUMENT_SPAMMER *> found;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *spammer = qobject_cast<DOCUMENT_SPAMMER *>(w))
                    if (spammer->isVisible())
                        found.append(spammer);
            return found;
        };
        QTRY_VERIFY(row(QStringLiteral("Project P")).isValid());
        // The note lies below the project, so it is awaited after expanding. Rows come in from the
        // store through the event loop.
        view->expandAll();
        QTRY_VERIFY(row(QStringLiteral("News")).isValid());

        QAction *asNewsletter = action(QStringLiteral("Send as a newsletter"));
        QAction *newNewsletter = action(QStringLiteral("Create new newsletter"));
        QVERIFY(asNewsletter && newNewsletter);
        // The two actions exclude each other: a project offers a new newsletter, a note offers to
        // be sent as one.
        choose(row(QStringLiteral("Project P")));
        QVERIFY(!asNewsletter->isEnabled());
        QVERIFY(newNewsletter->isEnabled());
        choose(row(QStringLiteral("News")));
        QVERIFY(asNewsletter->isEnabled());
        QVERIFY(!newNewsletter->isEnabled());

        asNewsletter->trigger();
        QCOMPARE(newsletters().size(), 1);
        DOCUMENT_SPAMMER *opened = newsletters().first();
        // The id and the title together show that the chosen note was loaded, not an empty form.
        QCOMPARE(opened->id, QByteArray("n1"));
        QVERIFY(opened->windowTitle().contains(QStringLiteral("News")));
        // Deleted at once, so that the count of one after the next trigger can only mean the new
        // window.
        delete opened;

        choose(row(QStringLiteral("Project P")));
        newNewsletter->trigger();
        QCOMPARE(newsletters().size(), 1);
        // A new newsletter has no id until it is saved, so opening the window has stored nothing
        // yet.
        QVERIFY(newsletters().first()->id.isEmpty());
        delete newsletters().first();
        tree->stop();
    }
};

QTEST_MAIN(tst_Newsletter)
#include "tst_newsletter.moc"
