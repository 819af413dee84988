/*
 * Works the file editor like a user, clicking its buttons while prepared answers stand in for file
 * dialogs and questions, then checks the form, the stored document and the files on disk. The
 * usual path is to write a source file, open an empty editor and upload, then save, open or copy
 * the content. Opening ends in a recording object, so no real program starts. Answers must be
 * prepared before the click that needs them.
 */
#include "database/message.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "records/document_file.h"
#include "records/document_file_form.h"
#include "recordsfixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using TestSupport::MessageLog;

// Stands in for the desktop: records the files it is asked to open.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // setUrlHandler finds this slot by its name, so it has to stay a slot called open that takes
    // one QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// The file editor: uploads keep the name to the last dot, versions open and
// save from held bytes before the document is stored, failures are told.
class tst_FileEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    }
    // The handler holds for the whole process and is taken back while m_opened still exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("file"));
        DialogAnswerer::startAnswering();
        m_opened.urls.clear();
    }
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        m_db.drop();
    }

    void uploadSavesNameSuffixAndVersion();
    void openAndSaveAsUseHeldBytesBeforeSaving();
    void openAsksBeforeAProgram();
    void unreadableFileIsReportedNotAdded();
    void failedWriteIsReported();

private:
    DOCUMENT_FILE *open(const QByteArray &id);
    QString writeFile(const QString &name, const QByteArray &bytes);

    // One folder serves the whole run: files written by one test are still there in the next, so a
    // new test needs file names of its own.
    QTemporaryDir m_dir;
    OpenedFiles m_opened;
    RecordsDb m_db;
};

// An empty id opens a new document. The window has no parent, so the caller owns it and has to
// delete it.
DOCUMENT_FILE *tst_FileEditor::open(const QByteArray &id)
{
    auto *window = qobject_cast<DOCUMENT_FILE *>(DOCUMENT::create(nullptr, "file"));
    if (window) {
        window->show();
        window->slotLoad(id);
    }
    return window;
}

// Returns the full path, or an empty string when the file cannot be opened. The file closes on
// return, so the content is written out by the time the caller uses the path.
QString tst_FileEditor::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return file.fileName();
}

void tst_FileEditor::uploadSavesNameSuffixAndVersion()
{
    const QByteArray content("%PDF-1.4 final report");
    const QString path = writeFile(QStringLiteral("report.final.pdf"), content);
    QScopedPointer<DOCUMENT_FILE> window(open(QByteArray()));
    DOCUMENT_FILE_form *form = window->fileForm;
    QVERIFY(form->f_upload->isEnabled());
    QVERIFY(!form->f_upload_version->isEnabled());

    DialogAnswerer::answerFile(path);
    QTest::mouseClick(form->f_upload, Qt::LeftButton);
    // The split is at the last dot: report.final.pdf gives report.final and pdf.
    QCOMPARE(form->f_name->text(), QStringLiteral("report.final"));
    QCOMPARE(form->f_suffix->text(), QStringLiteral("pdf"));
    QCOMPARE(form->f_content_type->text(), QStringLiteral("application/pdf"));
    // The first file disables this button and enables the one for versions: later content joins
    // the same document.
    QVERIFY(!form->f_upload->isEnabled());
    QVERIFY(form->f_upload_version->isEnabled());

    QSignalSpy saved(window.data(), &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    // The count is checked without waiting, so the save has to finish within trigger().
    QCOMPARE(saved.count(), 1);
    const QByteArray id = saved.first().first().toByteArray();
    const QVariantMap stored = m_db.read(id);
    QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("report.final"));
    QCOMPARE(stored.value(QStringLiteral("suffix")).toString(), QStringLiteral("pdf"));
    const QVariantMap versions = stored.value(QStringLiteral("_attachments")).toMap();
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().toMap().value(QStringLiteral("content_type")).toString(),
        QStringLiteral("application/pdf"));

    // Reopened: a new version keeps name and shown type; Open writes the
    // newest version under the whole name into the private folder.
    QScopedPointer<DOCUMENT_FILE> again(open(id));
    form = again->fileForm;
    // Here the button states come from the stored attachment, not from an upload in this window.
    QVERIFY(!form->f_upload->isEnabled());
    QVERIFY(form->f_upload_version->isEnabled());
    QCOMPARE(form->f_content_type->text(), QStringLiteral("application/pdf"));
    QTest::mouseClick(form->f_open, Qt::LeftButton);
    QCOMPARE(m_opened.urls.size(), 1);
    const QString opened = m_opened.urls.first().toLocalFile();
    QCOMPARE(opened, REQUEST::attachmentFolder() + QStringLiteral("/report.final.pdf"));
    QFile file(opened);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void tst_FileEditor::openAndSaveAsUseHeldBytesBeforeSaving()
{
    const QString path = writeFile(QStringLiteral("notes"), QByteArray("plain words"));
    QScopedPointer<DOCUMENT_FILE> window(open(QByteArray()));
    DOCUMENT_FILE_form *form = window->fileForm;
    DialogAnswerer::answerFile(path);
    QTest::mouseClick(form->f_upload, Qt::LeftButton);
    QCOMPARE(form->f_name->text(), QStringLiteral("notes"));
    QCOMPARE(form->f_suffix->text(), QString());

    // Made after the upload, so the 0 at the end covers Open and Save as.
    MessageLog log;
    QTest::mouseClick(form->f_open, Qt::LeftButton);
    QCOMPARE(m_opened.urls.size(), 1);
    QVERIFY(m_opened.urls.first().toLocalFile().endsWith(QStringLiteral("/notes")));

    const QString target = m_dir.filePath(QStringLiteral("copy"));
    DialogAnswerer::answerFile(target);
    QTest::mouseClick(form->f_saveas, Qt::LeftButton);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("plain words"));
    QCOMPARE(log.count(), 0);
}

void tst_FileEditor::openAsksBeforeAProgram()
{
    // The name has no suffix that would give a program away; the script line at the start of the
    // content does.
    const QString path = writeFile(QStringLiteral("invoice"), QByteArray("#!/bin/sh\nrm -rf ~\n"));
    QScopedPointer<DOCUMENT_FILE> window(open(QByteArray()));
    DOCUMENT_FILE_form *form = window->fileForm;
    DialogAnswerer::answerFile(path);
    QTest::mouseClick(form->f_upload, Qt::LeftButton);
    const QString opened = REQUEST::attachmentFolder() + QStringLiteral("/invoice");
    // A copy left over from before would make the check after the refusal fail.
    QFile::remove(opened);

    DialogAnswerer::answerYesNo(false);
    QTest::mouseClick(form->f_open, Qt::LeftButton);
    QVERIFY(m_opened.urls.isEmpty());
    // Refusing leaves no copy behind: the file is not written before the user agrees.
    QVERIFY(!QFile::exists(opened));

    DialogAnswerer::answerYesNo(true);
    QTest::mouseClick(form->f_open, Qt::LeftButton);
    QCOMPARE(m_opened.urls, QList<QUrl> { QUrl::fromLocalFile(opened) });
    // The upload's file dialog is the first question and each Open adds one: 1 + 2 = 3.
    QCOMPARE(DialogAnswerer::questions().size(), 3);
    QCOMPARE(DialogAnswerer::questions().last().title, QStringLiteral("Open attachment"));
}

void tst_FileEditor::unreadableFileIsReportedNotAdded()
{
    QScopedPointer<DOCUMENT_FILE> window(open(QByteArray()));
    DOCUMENT_FILE_form *form = window->fileForm;
    MessageLog log;
    DialogAnswerer::answerFile(m_dir.filePath(QStringLiteral("missing.pdf")));
    QTest::mouseClick(form->f_upload, Qt::LeftButton);
    QCOMPARE(log.titles(), QStringList { QStringLiteral("File not read") });
    // A failed upload leaves the form as it was, with Upload still usable for another try.
    QCOMPARE(form->f_versions->lastVersionName(), QString());
    QCOMPARE(form->f_name->text(), QString());
    QVERIFY(form->f_upload->isEnabled());
}

void tst_FileEditor::failedWriteIsReported()
{
    const QString path = writeFile(QStringLiteral("a.txt"), QByteArray("a"));
    QScopedPointer<DOCUMENT_FILE> window(open(QByteArray()));
    DOCUMENT_FILE_form *form = window->fileForm;
    DialogAnswerer::answerFile(path);
    QTest::mouseClick(form->f_upload, Qt::LeftButton);

    MessageLog log;
    // QFile does not create missing folders, so this write fails whatever rights the user has. The
    // bytes are already held, so the target is the only cause.
    DialogAnswerer::answerFile(m_dir.filePath(QStringLiteral("no-such-folder/a.txt")));
    QTest::mouseClick(form->f_saveas, Qt::LeftButton);
    QCOMPARE(log.titles(), QStringList { QStringLiteral("File not written") });
}

QTEST_MAIN(tst_FileEditor)
#include "tst_file_editor.moc"
