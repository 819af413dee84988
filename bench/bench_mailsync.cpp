// A synchronisation through the message server of the mail tests' Dovecot
// that fetches one hostile message (multiparts nested 20,000 deep, a
// subject VMime cannot decode), against the floor of the same sync fetching
// a plain message of the same size. The peak memory is the message server's.
#include "actionwait.h"
#include "benchsupport.h"
#include "database/msettings.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "readingfixtures.h"
#include "windowless.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <cstdio>
#include <unistd.h>

namespace {

// The message server this program started: the child that runs it.
QString messageServerProc()
{
    const QString parent = QString::number(getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.contains("(orvi-messageser") && fields.value(1) == parent.toLatin1())
            return QStringLiteral("/proc/") + pid;
    }
    return QString();
}

void resetPeak(const QString &proc)
{
    QFile f(proc + QStringLiteral("/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakMb(const QString &proc)
{
    QFile f(proc + QStringLiteral("/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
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
    const QString proc = messageServerProc();

    QByteArray hostile = ReadingFixtures::nestedMultiparts(20000);
    hostile.replace("Subject: Deep 20000", "Subject: =??b??xh?==?u?b?xh?=");
    QByteArray plain = "From: john@x.org\r\nSubject: Plain\r\n\r\n";
    while (plain.size() < hostile.size())
        plain += "A line of plain text, as long as the lines of a letter are.\r\n";
    std::printf("messages: %d bytes hostile, %d bytes plain\n", int(hostile.size()), int(plain.size()));

    BenchSupport::Phase hostilePhase;
    BenchSupport::Phase plainPhase;
    QHash<const BenchSupport::Phase *, double> serverPeak;
    bool ok = true;
    const auto sync = [&](const QByteArray &message, BenchSupport::Phase &phase) {
        servers->resetMailbox();
        MailServers::clearStore();
        servers->deliver(QStringLiteral("INBOX"), message);
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        resetPeak(proc);
        phase.run([&] {
            MailRetrievalAction action;
            action.synchronize(account, 20);
            ok = MailTest::run(&action) && ok;
            return 1;
        });
        serverPeak[&phase] = qMax(serverPeak.value(&phase), peakMb(proc));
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
