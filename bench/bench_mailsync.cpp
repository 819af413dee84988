// A synchronisation through the message server of the mail tests' Dovecot
// that fetches hostile messages (multiparts nested 20,000 deep under a
// subject VMime cannot decode, 2,000 deep with delimiters that some readers
// take and others not, a header folded over 100,000 lines, 500,000 header
// fields, a boundary after RFC 2231, a header that ends the message),
// against the floor of the same sync fetching plain messages of the same
// sizes. The peak memory is the message server's.
#include "actionwait.h"
#include "benchsupport.h"
#include "database/msettings.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "readingfixtures.h"
#include "windowless.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdio>

namespace {

QList<QByteArray> hostileMessages()
{
    using ReadingFixtures::nestedMultiparts;
    QByteArray deep = nestedMultiparts(20000);
    deep.replace("Subject: Deep 20000", "Subject: =??b??xh?==?u?b?xh?=");
    QByteArray folded = "From: john@x.org\r\nSubject: Folded\r\nX-Folded: a";
    for (int i = 1; i < 100000; ++i)
        folded += "\r\n b";
    QByteArray fields = "From: john@x.org\r\nSubject: Fields\r\n";
    for (int i = 0; i < 500000; ++i)
        fields += "X: a\r\n";
    return { deep, nestedMultiparts(2000, "", "  "), nestedMultiparts(2000, "", "-"),
        nestedMultiparts(2000, "\t"), folded + "\r\n\r\nhello\r\n", fields + "\r\nhello\r\n",
        "From: john@x.org\r\nSubject: Signed\r\nContent-Type: multipart/signed; "
        "boundary*=\"us-ascii''s-0\"\r\n"
        "\r\n--s-0\r\nContent-Type: text/plain\r\n\r\nSigned text\r\n--s-0\r\n"
        "Content-Type: application/pgp-signature\r\n\r\nsig\r\n--s-0--\r\n",
        "From: john@x.org\r\nContent-Type: multipart/mixed\r\nSubject: hello" };
}

// A plain text message of at least size bytes.
QByteArray plainMessage(int size)
{
    QByteArray plain = "From: john@x.org\r\nSubject: Plain\r\n\r\n";
    while (plain.size() < size)
        plain += "A line of plain text, as long as the lines of a letter are.\r\n";
    return plain;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_mailsync"));
    TestSupport::initWindowlessTestCase();
    const int rounds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 3;
    MailServers *servers = MailServers::instance();
    if (!servers->start()) {
        std::printf("mail servers: %s\n", qPrintable(servers->error()));
        return 1;
    }
    MSettings::instance()->setValue(QStringLiteral("mail/ca-certificates"), servers->caFile());

    const QList<QByteArray> hostile = hostileMessages();
    QList<QByteArray> plain;
    int bytes = 0;
    for (const QByteArray &m : hostile) {
        plain.append(plainMessage(m.size()));
        bytes += m.size();
    }
    std::printf("messages: %d hostile and as many plain, %d bytes\n", int(hostile.size()), bytes);

    BenchSupport::Phase hostilePhase;
    BenchSupport::Phase plainPhase;
    QHash<const BenchSupport::Phase *, double> serverPeak;
    bool ok = true;
    const auto sync = [&](const QList<QByteArray> &messages, BenchSupport::Phase &phase) {
        servers->resetMailbox();
        MailServers::clearStore();
        servers->deliver(QStringLiteral("INBOX"), messages);
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        servers->resetMessageServerPeak();
        phase.run([&] {
            MailRetrievalAction action;
            action.synchronize(account, 20);
            ok = MailTest::run(&action) && ok;
            return 1;
        });
        serverPeak[&phase] = qMax(serverPeak.value(&phase), servers->messageServerMemoryMb("VmHWM"));
    };
    for (int i = 0; i < rounds; ++i) {
        sync(plain, plainPhase);
        sync(hostile, hostilePhase);
    }
    if (!ok) {
        std::printf("a synchronisation failed\n");
        return 1;
    }
    std::printf("plain:   %s; message server %.1f MB peak\n", qPrintable(plainPhase.text(rounds)),
        serverPeak.value(&plainPhase));
    std::printf("hostile: %s; message server %.1f MB peak\n", qPrintable(hostilePhase.text(rounds)),
        serverPeak.value(&hostilePhase));
    std::printf("%s",
        qPrintable(BenchSupport::ratio("sync with hostile message / plain", hostilePhase, plainPhase, 2)));
    return 0;
}
