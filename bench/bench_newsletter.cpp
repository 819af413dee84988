// A newsletter to the persons linked to one project, through the loopback
// SMTP receiver of the mail tests, against the floor of the same messages
// assembled by the mail layer from data in memory and sent one by one.
#include "benchsupport.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "doctypes/doctypes.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/document_spammer.h"
#include "mailclient/document_spammer_form.h"
#include "mailservers.h"
#include "standin.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTextDocument>

#include <cstdio>

namespace {

// Puts the mail that the newsletter window sends beside the same mail built by hand, and prints
// how the two times relate. A project, its persons, their links and a note are stored first; then
// the window loads the note and its form sends it, and after that a loop composes and transmits
// one message a person. Both parts run the event loop in this thread through one polling helper
// and end on the number of messages at the local receiver, so the mailbox is emptied before each.
// The database setting leads through the counting forwarder for the window's part and back to the
// server for the loop.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    // Without WaitForMoreEvents the call returns as soon as nothing is pending, so this polls
    // instead of sleeping. The time is looked at between rounds of events, and a slow handler can
    // therefore carry the wait past ms.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked once more, so that a result which came with the last round of events counts even when
    // the time is up.
    return done();
}

// Clears the store at each call, so an id from an earlier call must not be used afterwards; the
// second part takes a new one.
MailAccountId makeAccount()
{
    MailServers::clearStore();
    const MailAccountId id
        = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
    // The sender is set on a local object and handed to the store with updateAccount().
    MailAccount a = MailStore::instance()->account(id);
    a.setFromAddress(MailAddress(QStringLiteral("Zoe"), QStringLiteral("zoe@example.org")));
    MailStore::instance()->updateAccount(&a);
    return id;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first. The windows then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lets each line out when it is complete, even into a pipe or a file; setvbuf() must come
    // before the first output to the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_newsletter"));
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    orvi::userCache = new USER_CACHE(&app);
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000;
    MailServers *servers = MailServers::instance();
    if (!servers->start()) {
        std::printf("mail servers: %s\n", qPrintable(servers->error()));
        return 1;
    }
    MSettings::instance()->setValue(QStringLiteral("mail/ca-certificates"), servers->caFile());
    const QString db = TestSupport::createWorkingDatabase(QStringLiteral("benchnews"));
    TestSupport::uploadViews(db);

    // The project, its persons and the newsletter with its attachments.
    QByteArray body = "<p>";
    // Grows by whole sentences of 55 bytes: from 3 bytes, 373 of them reach 20,518, the first size
    // not below 20,480.
    while (body.size() < 20 * 1024)
        body += "News of the week for everyone who follows the project. ";
    body += "</p>";
    const QByteArray big(500 * 1024, 'b');
    const QByteArray small(20 * 1024, 's');
    {
        REQUEST r;
        r.timeout = 600000;
        QVariantList docs { QVariantMap { { "_id", "P" }, { "doctype", "project" }, { "name", "P" } } };
        // Two documents a person, with the project before them and the note's link after: 1,000
        // recipients make one post of 2,002 documents.
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            docs.append(QVariantMap { { "_id", id }, { "doctype", "person" }, { "firstname", "Reader" },
                { "surname", QString::number(i) },
                { "email",
                    QVariantList { QVariantMap { { "email", QStringLiteral("r%1@x.org").arg(i) } } } } });
            docs.append(QVariantMap { { "_id", "l" + id }, { "doctype", "link" }, { "id1", "P" },
                { "doctype1", "project" }, { "id2", id }, { "doctype2", "person" } });
        }
        // The link is posted before the note n1 exists, which CouchDB accepts because it keeps no
        // references between documents.
        docs.append(QVariantMap { { "_id", "ln1" }, { "doctype", "link" }, { "id1", "P" },
            { "doctype1", "project" }, { "id2", "n1" }, { "doctype2", "note" } });
        r.post("_bulk_docs", { { "docs", docs } });
        // Inline attachments travel as base64, a third longer than the bytes: the 512,000 of the
        // big one become 682,668 characters.
        r.put({ { "_id", "n1" }, { "doctype", "note" }, { "name", "News" }, { "icon", "email" },
            { "description", QString::fromLatin1(body) },
            { "_attachments",
                QVariantMap { { "big.pdf",
                                  QVariantMap { { "content_type", "application/pdf" },
                                      { "data", QString::fromLatin1(big.toBase64()) } } },
                    { "small.pdf",
                        QVariantMap { { "content_type", "application/pdf" },
                            { "data", QString::fromLatin1(small.toBase64()) } } } } } });
        // Warm the views the fill reads.
        for (const char *view : { "project-person", "person-project", "note-project", "mail-contacts" })
            r.get(QByteArray("_design/lists/_view/") + view, { { "limit", "1" } });
    }

    // The newsletter, its requests counted on their way to the server.
    makeAccount();
    servers->resetMailbox();
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn standIn;
    standIn.forwardTo(server.host, server.port);
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), db);
    QElapsedTimer timer;
    // Started before the window is constructed. The fill time is a reading of this same clock on
    // the way, so it is contained in the newsletter time.
    timer.start();
    // A closed editor window deletes itself a while later.
    QPointer<DOCUMENT_SPAMMER> window = new DOCUMENT_SPAMMER;
    window->spammerForm->sendPause = 0;
    window->slotLoad("n1");
    const qint64 fillMs = timer.elapsed();
    const int rows = window->spammerForm->recipients->rowCount();
    // Connected before the send, so that the signal is counted even if it comes before
    // sendNewsletter() returns.
    QSignalSpy finished(window->spammerForm, &DOCUMENT_SPAMMER_form::sigRunFinished);
    window->spammerForm->sendNewsletter();
    // Neither condition stands for the other: the form's signal tells nothing about what has
    // arrived, and the arrivals do not tell that the form is through. The limit is one hour.
    waitFor([&] { return finished.count() > 0 && servers->received().size() >= count; }, 3600000);
    const qint64 newsletterMs = timer.elapsed();
    const int received = servers->received().size();
    const int requests = standIn.log().size();
    // The pointer turns null when the window is destroyed, so a window that has already deleted
    // itself is not deleted twice.
    delete window.data();
    TestSupport::configureWorkingDatabase(server.host, server.port, db);

    // The floor: the same messages from memory, stored and sent one by one.
    const MailAccountId account = makeAccount();
    servers->resetMailbox();
    QTextDocument doc;
    doc.setHtml(QString::fromLatin1(body));
    // Worked out once and before the clock restarts, which keeps the HTML conversion out of the
    // floor.
    const QString plain = doc.toPlainText();
    const QString footer
        = QStringLiteral("If you do not want to receive this newsletter, please click the link bellow "
                         "and send the email.<br>\nPlease, do not change the Subject<br>\n"
                         "<a href=\"mailto:zoe@example.org?subject=unsubscribe%20P\">Unsubscribe from "
                         "the newsletter</a>");
    timer.restart();
    for (int i = 0; i < count; ++i) {
        MailMessage m;
        m.setParentAccountId(account);
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        m.setFrom(MailAddress(QStringLiteral("Zoe"), QStringLiteral("zoe@example.org")));
        m.setTo({ MailAddress(QStringLiteral("Reader %1").arg(i), QStringLiteral("r%1@x.org").arg(i)) });
        m.setSubject(QStringLiteral("News"));
        m.setHeaderField("X-Mailer", QStringLiteral("Orvi the CRM"));
        m.setHeaderField("X-Project-Id", QStringLiteral("P"));
        m.setHtmlBody(QString::fromLatin1(body), plain);
        m.addHtmlSection(
            footer, QStringLiteral("Unsubscribe: mailto:zoe@example.org?subject=unsubscribe%20P"));
        m.addAttachment(QStringLiteral("big.pdf"), "application/pdf", big);
        m.addAttachment(QStringLiteral("small.pdf"), "application/pdf", small);
        // Stored first, because transmitMessages() is given the account and not the message.
        MailStore::instance()->addMessage(&m);
        // A new action for each message, so that the state tested below belongs to this
        // transmission.
        MailTransmitAction action;
        QSignalSpy done(&action, &MailServiceAction::activityChanged);
        action.transmitMessages(account);
        // The transmission goes on in the event loop. A failure ends the wait as well, instead of
        // using up the whole minute.
        waitFor(
            [&] {
                return action.activity() == MailServiceAction::Successful
                    || action.activity() == MailServiceAction::Failed;
            },
            60000);
    }
    // Ends the floor on the same event as the newsletter, count messages at the receiver, so the
    // two times can be compared.
    waitFor([&] { return servers->received().size() >= count; }, 60000);
    const qint64 floorMs = timer.elapsed();

    std::printf("recipients: %d (rows %d, received %d)\n", count, rows, received);
    std::printf("recipient fill: %lld ms\n", fillMs);
    std::printf("newsletter (fill and sendNewsletter until all received): %lld ms\n", newsletterMs);
    std::printf("database requests per recipient: %.2f\n", count ? double(requests) / count : 0.0);
    std::printf("floor (assembled from memory, sent one by one): %lld ms\n", floorMs);
    // A newsletter of 9,000 ms over a floor of 6,000 ms prints 1.50. A floor of 0 ms prints 0.00
    // instead of dividing by zero.
    std::printf(
        "ratio newsletter / floor: %.2f (goal <= 2)\n", floorMs ? double(newsletterMs) / floorMs : 0.0);
    servers->stop();
    return 0;
}
