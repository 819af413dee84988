#include "database/msettings.h"
#include "mail/mail_messageserver.h"
#include "mail/mailserverclient.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/mail_statusbar.h"
#include "mailclient/mail_widget.h"
#include "smalldisk.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QApplication>
#include <QDir>
#include <QTest>

// The mail store's folder on a full disk of the test's own (SmallDisk) as
// the program starts: the mail store cannot open, nor can the message
// server, and the mail tab says that the disk is full rather than that no
// server runs.
class tst_MailFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (SmallDisk::folder().isEmpty())
            QSKIP("a disk of the test's own needs root (a tmpfs in a mount namespace)");
        TestSupport::initTestCase();
        MSettings::instance()->setValue(
            QStringLiteral("mail/messageserver"), QStringLiteral(ORVI_MESSAGESERVER));
        MailStore::setStoreFolder(SmallDisk::folder() + QStringLiteral("/mail"));
        DialogAnswerer::startAnswering();
    }
    void cleanupTestCase() { DialogAnswerer::stopAnswering(); }

    void namesTheFullDisk()
    {
        SmallDisk::Filler full;
        // As the start-up does: the server it starts ends at once.
        MAIL_messageserver server;
        QVERIFY(!server.isMessageServerRunning());
        MailStore *store = MailStore::instance();
        QVERIFY(!store->isAvailable());
        const QString expected
            = QStringLiteral("The mail store in %1 cannot be opened: the disk is full.")
                  .arg(QDir::toNativeSeparators(SmallDisk::folder() + QStringLiteral("/mail")));
        QCOMPARE(store->unavailableReason(), expected);

        QWidget window;
        auto *tab = new MAIL_widget(&window);
        window.resize(900, 700);
        window.show();
        auto *status = tab->findChild<MAIL_statusbar *>();
        QVERIFY(status);
        QCOMPARE(status->currentMessage(), expected);

        // A request made all the same ends with that reason.
        MailServerClient::instance()->waitForServer = 500;
        MailRetrievalAction action;
        action.synchronize(MailAccountId(1), 20);
        QTRY_VERIFY_WITH_TIMEOUT(!action.isRunning(), 30000);
        QCOMPARE(action.activity(), MailServiceAction::Failed);
        QCOMPARE(action.status().text, expected);
    }
};

int main(int argc, char *argv[])
{
    // Before the first thread: the whole process moves to the namespace.
    SmallDisk::mount();
    QApplication app(argc, argv);
    tst_MailFullDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mail_fulldisk.moc"
