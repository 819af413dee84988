/*
 * Tests how files and links that came from outside reach the desktop. DialogAnswerer stands in for
 * the user: a test queues yes or no, calls DesktopOpener::open() with a name and bytes or
 * openLink() with a URL, then reads back the questions asked. TestSupport::DesktopCatcher collects
 * the URLs that would have gone to the desktop, so it has to exist before the call it watches.
 * Each check therefore compares three things: the returned bool, the recorded questions and the
 * caught URLs. Attachments are also looked up in REQUEST::attachmentFolder(), which the tests
 * share, so some remove an earlier file before they start.
 */
#include "database/request.h"
#include "namedfiles.h"
#include "questions.h"
#include "testsupport.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// A file that cannot be opened gives a marker and not an empty array, so that a missing file can't
// pass for an empty one and the failed comparison says what happened.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Bytes from outside handed to the desktop: under their bare name in the
// private folder, and what the desktop would run only when the user agrees.
class tst_DesktopOpener : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    // Qt Test runs this before each test function and again before each data row, so every row
    // starts in answering mode. A test that wants the real message box has to switch it off
    // itself.
    void init() { DialogAnswerer::startAnswering(); }
    void cleanup() { DialogAnswerer::stopAnswering(); }

    // Each row gives the name and bytes as received, the file name expected on disk, and whether a
    // question must come first. The program rows mix the two grounds for asking, the name and the
    // content, and several leave only one of them to go by.
    void asksBeforeHandingOverWhatTheDesktopWouldRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("bare");
        QTest::addColumn<bool>("program");
        QTest::newRow("document") << "report.pdf" << QByteArray("%PDF-1.4") << "report.pdf" << false;
        // Only the part after the last slash survives, so the leading "../../etc" can't lead out
        // of the folder.
        QTest::newRow("path in the name")
            << "../../etc/notes.txt" << QByteArray("text") << "notes.txt" << false;
        // Two dots are a way to the parent folder and no file name. Nothing usable remains, and
        // the fixed name "attachment" takes its place.
        QTest::newRow("nothing left of the name") << ".." << QByteArray("text") << "attachment" << false;
        QTest::newRow("script by its name") << "run.sh" << QByteArray("echo hi") << "run.sh" << true;
        // The name has no extension here, so the "#!" at the start of the bytes is the only ground
        // for asking.
        QTest::newRow("script by its first line")
            << "notes" << QByteArray("#!/bin/sh\nrm -rf ~") << "notes" << true;
        QTest::newRow("desktop entry")
            << "invoice.desktop" << QByteArray("[Desktop Entry]\nExec=sh -c x") << "invoice.desktop" << true;
        // The bytes say nothing, so the name alone must give it away, in spite of the capitals and
        // the line break at its end. The line break is dropped on disk, the capitals stay.
        QTest::newRow("desktop entry in capitals, a line break after")
            << "INVOICE.DESKTOP\n"
            << QByteArray("x") << "INVOICE.DESKTOP" << true;
        // The name looks harmless and the group header comes only after an empty line, so a look
        // at the very first line alone would miss it.
        QTest::newRow("desktop entry named as a document")
            << "invoice.pdf" << QByteArray("\n[Desktop Entry]\nExec=x") << "invoice.pdf" << true;
        // The bytes 7f 45 4c 46 are the ELF magic number; the name has no extension to go by.
        QTest::newRow("ELF program") << "tool" << QByteArray::fromHex("7f454c460201") << "tool" << true;
        QTest::newRow("Windows program") << "setup.exe" << QByteArray("MZ\x90") << "setup.exe" << true;
        QTest::newRow("Java Web Start") << "offer.jnlp" << QByteArray("<jnlp>") << "offer.jnlp" << true;
        QTest::newRow("Flatpak application")
            << "Viewer.flatpakref" << QByteArray("[Flatpak Ref]") << "Viewer.flatpakref" << true;
        // Mixed capitals in the extension must not hide it, and they are kept in the name on disk.
        QTest::newRow("Flatpak repository")
            << "tools.FlatpakRepo" << QByteArray("[Flatpak Repo]") << "tools.FlatpakRepo" << true;
    }
    // A program row runs twice, first declined and then agreed to. The other rows run once, as
    // there is no question to decline.
    void asksBeforeHandingOverWhatTheDesktopWouldRun()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, bare);
        QFETCH(bool, program);
        const QString path = REQUEST::attachmentFolder() + QLatin1Char('/') + bare;
        for (const bool agree : { false, true }) {
            if (!program && !agree)
                continue;
            // Removed before each pass for two reasons: the check for existence must speak of this
            // pass, and an occupied name would send the new file to a folder of its own, so that
            // its URL would no longer be the expected path.
            QFile::remove(path);
            // Starting again also forgets the questions of the pass before; the count of one below
            // relies on it.
            DialogAnswerer::startAnswering();
            if (program)
                DialogAnswerer::answerYesNo(agree);
            TestSupport::DesktopCatcher desktop;
            // True means handed over. For a program that is the user's answer, for the rest it is
            // true without asking.
            QCOMPARE(DesktopOpener::open(name, bytes), agree);

            const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
            QCOMPARE(asked.size(), program ? 1 : 0);
            if (program) {
                QCOMPARE(asked.first().title, QStringLiteral("Open attachment"));
                // The question shows the name as it will be on disk and not as received: for
                // "INVOICE.DESKTOP\n" it says INVOICE.DESKTOP, without the line break.
                QCOMPARE(asked.first().initial.toString(),
                    QStringLiteral("The attachment %1 is a program or a desktop entry. Opening it may run it."
                                   "\n\nOpen it anyway?")
                        .arg(bare));
            }
            // Declined: not even written.
            QCOMPARE(desktop.urls, agree ? QList<QUrl> { QUrl::fromLocalFile(path) } : QList<QUrl>());
            QCOMPARE(QFile::exists(path), agree);
            if (agree)
                QCOMPARE(contentOf(path), bytes);
        }
    }

    // With no function set to ask through, a program is refused rather than opened unasked. A
    // plain text still goes through, since it needs no question.
    void opensNoProgramWithoutAQuestion()
    {
        DesktopOpener::setQuestion(nullptr);
        // A failing QVERIFY or QCOMPARE returns from the function at once. The guard puts the
        // question back even then; without it the tests that follow would run with none.
        const auto restore = qScopeGuard([] { DesktopOpener::setQuestion(&DialogAnswerer::question); });
        TestSupport::DesktopCatcher desktop;
        QVERIFY(!DesktopOpener::open(QStringLiteral("run.sh"), "#!/bin/sh\n"));
        QVERIFY(DesktopOpener::open(QStringLiteral("plain.txt"), "words"));
        // One URL for two calls, and it is the text: the refused script did not reach the desktop.
        QCOMPARE(desktop.urls.size(), 1);
        QCOMPARE(desktop.urls.first().fileName(), QStringLiteral("plain.txt"));
    }

    // A link that others wrote names a file of this machine: handed over
    // as it is, after the same question where the desktop would run it;
    // what is not a plain file or a folder is neither read nor opened.
    void opensLinksToLocalFilesAsAttachments_data()
    {
        QTest::addColumn<QString>("name"); // in the test's folder; empty: the folder
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("program");
        QTest::newRow("document") << "offer.pdf" << QByteArray("%PDF-1.4") << false << false;
        QTest::newRow("folder") << QString() << QByteArray() << false << false;
        QTest::newRow("desktop entry by its name") << "invoice.desktop" << QByteArray("x") << false << true;
        // The header stands on the second line, after a comment, so the content has to be searched
        // beyond its start.
        QTest::newRow("desktop entry named as a text")
            << "notes.txt" << QByteArray("# notes\n[Desktop Entry]\nExec=sh -c x") << false << true;
        QTest::newRow("script by its first line")
            << "notes" << QByteArray("#!/bin/sh\nrm -rf ~") << false << true;
        // Neither the name nor the bytes point to a program; the owner's execute permission alone
        // calls for the question.
        QTest::newRow("executable file") << "tool" << QByteArray("words") << true << true;
    }
    // A link hands over the file where it lies, not a copy, so the file is made once and serves
    // both passes, and the caught URL must be the very one passed in.
    void opensLinksToLocalFilesAsAttachments()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, executable);
        QFETCH(bool, program);
        QTemporaryDir folder;
        QString path = folder.path();
        if (!name.isEmpty()) {
            path = folder.filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            // QFile buffers what it writes. Closing puts the bytes on disk before the opener looks
            // at the content.
            file.close();
            // The execute bit is added to the permissions the file has, so it stays readable.
            if (executable)
                QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        }
        for (const bool agree : { false, true }) {
            if (!program && !agree)
                continue;
            DialogAnswerer::startAnswering();
            if (program)
                DialogAnswerer::answerYesNo(agree);
            TestSupport::DesktopCatcher desktop;
            QCOMPARE(DesktopOpener::openLink(QUrl::fromLocalFile(path)), agree);
            const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
            QCOMPARE(asked.size(), program ? 1 : 0);
            if (program) {
                // The question names the file alone, without the folder that the link leads
                // through.
                QCOMPARE(asked.first().initial.toString(),
                    QStringLiteral("The attachment %1 is a program or a desktop entry. Opening it may run it."
                                   "\n\nOpen it anyway?")
                        .arg(name));
            }
            QCOMPARE(desktop.urls, agree ? QList<QUrl> { QUrl::fromLocalFile(path) } : QList<QUrl>());
        }
    }

    // Attachments and links enter by different functions, so both keys are tried on both ways in.
    void theQuestionDefaultsToNo_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("key");
        QTest::newRow("attachment, Return") << false << int(Qt::Key_Return);
        QTest::newRow("attachment, Space") << false << int(Qt::Key_Space);
        QTest::newRow("link to a local file, Return") << true << int(Qt::Key_Return);
        QTest::newRow("link to a local file, Space") << true << int(Qt::Key_Space);
    }
    // The question as the user sees it: Return or Space, typed while it
    // comes up, answers No, and nothing reaches the desktop.
    void theQuestionDefaultsToNo()
    {
        QFETCH(bool, link);
        QFETCH(int, key);
        // init() has switched answering on; with it on, no message box would come up to type into.
        DialogAnswerer::stopAnswering();
        // The box is wanted here, so it must not count as a failure. The guard below turns the
        // check on again for the later tests, also when a comparison returns early.
        TestSupport::failOnUnansweredQuestions(false);
        const auto restore = qScopeGuard([] { TestSupport::failOnUnansweredQuestions(true); });
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("invoice.desktop"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[Desktop Entry]\nExec=sh -c x\n") > 0);
        file.close();
        // Three outcomes stay apart in the final comparison: this text if no box came up, an empty
        // string if the box had no default button, and the button's label otherwise.
        QString defaultButton = QStringLiteral("<no question>");
        // Set up before the call because the message box blocks until it is closed. The timer
        // fires inside the box's own event loop and does the typing from there.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            // The key goes to the widget that has the focus, as a typed one would. Sent to the box
            // itself, Space might not meet the focused button.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key(key));
            // Whatever the key did, the question ends.
            if (box->isVisible())
                box->reject();
        });
        TestSupport::DesktopCatcher desktop;
        const bool opened = link
            ? DesktopOpener::openLink(QUrl::fromLocalFile(path))
            : DesktopOpener::open(QStringLiteral("invoice.desktop"), "[Desktop Entry]\n");
        QCOMPARE(defaultButton, QStringLiteral("&No"));
        QVERIFY(!opened);
        QVERIFY(desktop.urls.isEmpty());
    }

    void opensNoLinkToAFifoOrADevice_data()
    {
        QTest::addColumn<int>("target");
        QTest::newRow("FIFO") << int(NamedFiles::Fifo);
        QTest::newRow("/dev/zero") << int(NamedFiles::Zero);
    }
    // The refusal is a message and not a question, so the user gets no chance to agree to it.
    void opensNoLinkToAFifoOrADevice()
    {
        QFETCH(int, target);
        NamedFiles files;
        QVERIFY(files.setUp());
        const QString path = files.path(NamedFiles::Target(target));
        files.reset();
        TestSupport::MessageLog log;
        TestSupport::DesktopCatcher desktop;
        QVERIFY(!DesktopOpener::openLink(QUrl::fromLocalFile(path)));
        // Not even opened: a FIFO without a writer would block the reader, and /dev/zero never
        // comes to an end.
        QCOMPARE(files.opened(), QStringList());
        QCOMPARE(log.titles(), QStringList { QStringLiteral("File not opened") });
        QVERIFY(desktop.urls.isEmpty());
        QVERIFY(DialogAnswerer::questions().isEmpty());
    }

    // The address ends in run.sh, a name that an attachment would be asked about. For a link that
    // names no local file there is no question, and the URL arrives unchanged.
    void handsOtherLinksOverAsTheyAre()
    {
        TestSupport::DesktopCatcher web(QStringLiteral("https"));
        QVERIFY(DesktopOpener::openLink(QUrl(QStringLiteral("https://example.org/run.sh"))));
        QCOMPARE(web.urls, QList<QUrl> { QUrl(QStringLiteral("https://example.org/run.sh")) });
        QVERIFY(DialogAnswerer::questions().isEmpty());
    }

    void aFileThatCannotBeWrittenIsToldAndNotOpened()
    {
        // A name longer than the file system takes (a folder where the
        // file would go no longer stops it: the file gets a folder of its
        // own).
        const QString name = QString(300, QLatin1Char('b')) + QStringLiteral(".txt");
        TestSupport::MessageLog log;
        TestSupport::DesktopCatcher desktop;
        QVERIFY(!DesktopOpener::open(name, "words"));
        QCOMPARE(log.titles(), QStringList { QStringLiteral("File not written") });
        QVERIFY(desktop.urls.isEmpty());
    }

    // Names that come out the same on disk: the file of an earlier opening,
    // which its viewer may still show, keeps its bytes; each opening gets a
    // file of its own under the readable name, in the private folder or in
    // a private folder of its own inside it.
    void openingsOfTheSameNameKeepTheirOwnFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("bare");
        QTest::newRow("the same name")
            << QStringList { "contract.pdf", "contract.pdf", "contract.pdf" } << "contract.pdf";
        // Slashes and backslashes both count as separators, so all three names come down to
        // contract.pdf.
        QTest::newRow("a path in one of them") << QStringList { "contract.pdf", "scans/contract.pdf",
            "..\\old\\contract.pdf" } << "contract.pdf";
        // The explicit length of 10 takes in the NUL after the nine characters of offer.txt;
        // without it the string would end before the NUL.
        QTest::newRow("a line break and a NUL")
            << QStringList { "offer.txt", "offer.txt\n", QString::fromUtf8("offer.txt\0", 10) }
            << "offer.txt";
    }
    void openingsOfTheSameNameKeepTheirOwnFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, bare);
        const QString folder = REQUEST::attachmentFolder();
        // Frees the plain name, which an earlier row or test may have used, so that the first
        // opening can take it as the last check demands.
        QFile::remove(folder + QLatin1Char('/') + bare);
        TestSupport::DesktopCatcher desktop;
        QList<QByteArray> contents;
        // The contents begin with "aaa", "bb" and "c". For three times contract.pdf that makes 15,
        // 14 and 13 bytes, so a leftover tail would show.
        for (int i = 0; i < names.size(); ++i) {
            // A longer first one: nothing of it may stay in a later file.
            contents.append(QByteArray(names.size() - i, char('a' + i)) + names.at(i).toUtf8());
            QVERIFY(DesktopOpener::open(names.at(i), contents.last()));
        }
        QCOMPARE(desktop.urls.size(), names.size());
        QSet<QString> paths;
        // The files are read only after the last opening. Compared right after each one, an
        // earlier file that a later opening overwrote would go unnoticed.
        for (int i = 0; i < names.size(); ++i) {
            const QFileInfo file(desktop.urls.at(i).toLocalFile());
            paths.insert(file.absoluteFilePath());
            QCOMPARE(file.fileName(), bare);
            QCOMPARE(contentOf(file.absoluteFilePath()), contents.at(i));
            // In the private folder, or one level below it in a folder
            // that only this user may enter.
            const QString parent = file.absolutePath();
            QVERIFY2(parent == folder || QFileInfo(parent).absolutePath() == folder, qPrintable(parent));
            // Masks out all but the rights of group and others and expects none of them. The
            // owner's own rights are not looked at.
            QCOMPARE(QFileInfo(parent).permissions()
                    & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther),
                QFile::Permissions());
        }
        // A set drops duplicates, so two openings that shared a path would make it smaller than
        // the list of names.
        QCOMPARE(paths.size(), names.size());
        QCOMPARE(desktop.urls.first().toLocalFile(), folder + QLatin1Char('/') + bare);
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(tst_DesktopOpener)
#include "tst_desktopopener.moc"
