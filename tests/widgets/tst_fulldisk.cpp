#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/wholefile.h"
#include "messagelog.h"
#include "smalldisk.h"
#include "testsupport.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTest>

namespace {

// The disk of the test (see SmallDisk); the temporary folder (settings, the
// private attachment folder) lies on it.
QString s_disk;

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

using Filler = SmallDisk::Filler;

} // namespace

// A full disk under the running program: every file it writes for the user,
// its settings too, is replaced whole or not at all, and a failed write is
// told.
class tst_FullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (s_disk.isEmpty())
            QSKIP("a disk of the test's own needs root (a tmpfs in a mount namespace)");
        TestSupport::initTestCase();
        QVERIFY(TestSupport::settingsFolder().startsWith(s_disk));
        QVERIFY(REQUEST::attachmentFolder().startsWith(s_disk));
    }
    void init() { DialogAnswerer::startAnswering(); }
    void cleanup() { DialogAnswerer::stopAnswering(); }

    void settingsKeepTheirLastGoodFile()
    {
        MSettings &settings = *MSettings::instance();
        settings.setValue(QStringLiteral("general/kept"), QStringLiteral("before"));
        settings.sync();
        const QString path = settings.fileName();
        QVERIFY(path.startsWith(s_disk));
        const QByteArray good = contentOf(path);
        QVERIFY(good.contains("kept=before"));

        TestSupport::MessageLog log;
        {
            Filler full;
            settings.setValue(QStringLiteral("general/new"), QStringLiteral("during"));
            settings.sync();
            QCOMPARE(contentOf(path), good);
            QCOMPARE(log.titles(), QStringList { QStringLiteral("Settings not stored") });
            QVERIFY(log.allText().contains(QDir::toNativeSeparators(path)));

            // The write QSettings makes by itself when the event loop comes
            // back fails the same way, and is not told again.
            settings.setValue(QStringLiteral("general/more"), QStringLiteral("during"));
            QCoreApplication::processEvents();
            settings.sync();
            QCOMPARE(contentOf(path), good);
            QCOMPARE(log.count(), 1);
        }

        // Room again: the next write stores everything of this process.
        settings.setValue(QStringLiteral("general/after"), QStringLiteral("after"));
        settings.sync();
        const QByteArray stored = contentOf(path);
        for (const char *line : { "kept=before", "new=during", "more=during", "after=after" })
            QVERIFY2(stored.contains(line), line);
        QCOMPARE(log.count(), 1);
        QVERIFY(!QFile::exists(path + QStringLiteral(".last-good")));
    }

    void filesKeepWhatWasThere_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("opened attachment") << "opener";
        QTest::newRow("whole file") << "whole";
        QTest::newRow("file written in pieces") << "pieces";
    }
    void filesKeepWhatWasThere()
    {
        QFETCH(QString, writer);
        const QString path = REQUEST::attachmentFolder() + QStringLiteral("/notes.txt");
        const QByteArray old("what the user had");
        QVERIFY(WholeFile::write(path, old));
        const QByteArray next(1024, 'n');

        TestSupport::MessageLog log;
        bool written = true;
        {
            Filler full;
            if (writer == QLatin1String("opener")) {
                written = DesktopOpener::open(QStringLiteral("notes.txt"), next);
            } else if (writer == QLatin1String("whole")) {
                written = WholeFile::writeOrTell(path, next);
            } else {
                QSaveFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(next.left(100));
                file.write(next.mid(100));
                QString reason;
                written = WholeFile::commit(file, &reason);
                QVERIFY(!reason.isEmpty());
            }
        }
        QVERIFY(!written);
        QCOMPARE(contentOf(path), old);
        QCOMPARE(QDir(REQUEST::attachmentFolder()).entryList(QDir::Files), QStringList { "notes.txt" });
        if (writer != QLatin1String("pieces")) {
            QCOMPARE(log.titles(), QStringList { QStringLiteral("File not written") });
            QVERIFY(log.allText().contains(QStringLiteral("No space left on device")));
        }

        // With room, the same write replaces the file.
        QVERIFY(WholeFile::write(path, next));
        QCOMPARE(contentOf(path), next);
    }
};

int main(int argc, char *argv[])
{
    // Before the first thread: the whole process moves to the namespace.
    if (SmallDisk::mount()) {
        s_disk = SmallDisk::folder();
        qputenv("TMPDIR", QFile::encodeName(s_disk));
    }
    QApplication app(argc, argv);
    tst_FullDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fulldisk.moc"
