// The message list over one folder of 20,000 threaded messages: opening
// the folder (setKey to the first painted screen), a scroll to the last row,
// and page-down paints, against the floor of one store query of the same
// rows and columns.

#include "database/globals.h"
#include "mail/mailstore.h"
#include "mailclient/mail_messages_view.h"
#include "widgets/globals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Fills a fresh mail store in a temporary folder with one account, one folder and its messages,
// then times a message view on that folder. Each round first reads the rows straight from the
// store as the floor, then times setting the key, the jump to the last row and 20 page steps. The
// samples of all rounds are gathered in vectors, and this function reduces them to the printed
// medians; it sorts its own copy and takes the upper middle value for an even count, or 0 for
// none.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrviBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_maillist"));
    orvi::initResources();
    QTemporaryDir dir;
    // The folder is set before instance() is first called, so the store opens in the temporary
    // folder.
    MailStore::setStoreFolder(dir.path());
    MailStore *store = MailStore::instance();
    Mail::registerMetaTypes();

    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    MailAccount account;
    account.setName(QStringLiteral("Bench"));
    store->addAccount(&account, nullptr);
    MailFolder folder;
    folder.setPath(QStringLiteral("INBOX"));
    // The account's id is read after addAccount(), and the folder's after addFolder(), so account,
    // folder and messages must be added in this order.
    folder.setParentAccountId(account.id());
    store->addFolder(&folder);
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    for (int i = 0; i < count; ++i) {
        MailMessage m;
        m.setParentAccountId(account.id());
        m.setParentFolderId(folder.id());
        m.setServerUid(QString::number(i + 1));
        // Every third message answers the one before it.
        m.setSubject(
            i % 3 ? QStringLiteral("Re: Topic %1").arg(i - i % 3) : QStringLiteral("Topic %1").arg(i));
        m.setFrom(
            MailAddress(QStringLiteral("Sender %1").arg(i % 97), QStringLiteral("s%1@x.org").arg(i % 97)));
        m.setDate(start.addSecs(i * 60));
        m.setSize(1000 + (i * 37) % 50000);
        m.setMessageIdHeader(QByteArray("m") + QByteArray::number(i) + "@x.org");
        // Message 3 starts a thread, 4 replies to 3 and 5 replies to 4, both with the subject "Re:
        // Topic 3"; message 6 starts the next thread.
        if (i % 3)
            m.setInReplyTo(QByteArray("m") + QByteArray::number(i - 1) + "@x.org");
        m.setStatus(MailMessage::Incoming | (i % 2 ? MailMessage::Read : MailMessage::New));
        store->addMessage(&m);
    }
    const MailMessageKey key = MailMessageKey::parentFolderId(folder.id());

    MAIL_messages_view view;
    view.setObjectName(QStringLiteral("f_view_messages"));
    view.setSortingEnabled(true);
    view.resize(900, 600);
    view.show();
    QElapsedTimer settle;
    settle.start();
    // Lets the events of the first show run out before anything is timed.
    while (settle.elapsed() < 100)
        app.processEvents();

    const int rounds = 5;
    QVector<double> floors, opens, lasts, pages;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const QList<MailStore::Row> rows = store->messageRows(key);
        floors.append(ms(t));
        if (rows.size() != count)
            std::printf("rows read: %d of %d\n", int(rows.size()), count);

        view.setKey(r % 2 ? key : MailMessageKey::parentFolderId(MailFolderId(999999)));
        app.processEvents();
        view.setKey(key);
        t.restart();
        view.setKey(key);
        // repaint() paints before it returns, unlike update(), so the painting falls within the
        // measured time.
        view.viewport()->repaint();
        opens.append(ms(t));

        t.restart();
        view.scrollToBottom();
        view.viewport()->repaint();
        lasts.append(ms(t));

        // Outside the timing: the page steps of each round start from the top.
        view.scrollToTop();
        for (int p = 0; p < 20; ++p) {
            QScrollBar *bar = view.verticalScrollBar();
            t.restart();
            // The scroll bar limits the value to its maximum, so in a short list the later steps
            // repaint the last page.
            bar->setValue(bar->value() + bar->pageStep());
            view.viewport()->repaint();
            pages.append(ms(t));
        }
    }
    const double floor = median(floors);
    const double open = median(opens);
    std::printf("messages: %d in one folder, threaded\n", count);
    std::printf("floor (one store query of the rows): %.1f ms\n", floor);
    std::printf("folder open (setKey to first painted screen): %.1f ms\n", open);
    std::printf("scroll to the last row, painted: %.1f ms\n", median(lasts));
    std::printf("median page-down paint: %.2f ms\n", median(pages));
    std::printf("ratio folder open / floor: %.2f (goal <= 2)\n", floor > 0 ? open / floor : 0.0);
    // Comes while the temporary folder still exists; it is removed when main() returns.
    MailStore::shutdown();
    return 0;
}
