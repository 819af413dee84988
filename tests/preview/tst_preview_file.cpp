/*
 * Loads file documents into a preview widget and checks what its labels and its Open and Save
 * buttons do. A test first stores documents through putFile(), then builds the widget with
 * makePreview(), loads a document by id and clicks. init() creates the database and starts the
 * dialog answerer, which supplies the replies to questions raised by a click and records them for
 * checking. cleanup() stops the answerer, deletes the widget through pane and drops the database.
 */
#include "database/request.h"
#include "preview/document_preview_file.h"
#include "previewfixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

// The file preview: its versions and the Open and Save of the newest one.
class tst_PreviewFile : public QObject
{
    Q_OBJECT

    PreviewDb db;
    // Owns the preview of the running test, since makePreview() makes it a child of this widget.
    std::unique_ptr<QWidget> pane;
    QTemporaryDir folder;

    DOCUMENT_PREVIEW_FILE *makePreview()
    {
        // Replacing pane deletes the preview of an earlier call, so pointers into that one must
        // not be used any more.
        pane = std::make_unique<QWidget>();
        auto *preview = new DOCUMENT_PREVIEW_FILE(pane.get());
        settle();
        return preview;
    }

    void putFile(const QByteArray &id, const QString &name, const QString &suffix,
        const QList<QPair<QString, QByteArray>> &versions)
    {
        QVariantMap fields { { "name", name }, { "suffix", suffix } };
        // With no versions the document gets no _attachments field at all, which is the case of
        // "f0" in versionsAndButtons().
        if (!versions.isEmpty())
            fields.insert("_attachments", PreviewDb::attachments(versions));
        db.put(id, "file", fields);
    }

    template <typename T> static T *child(QWidget *preview, const char *name)
    {
        return preview->findChild<T *>(name);
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        QVERIFY(folder.isValid());
    }

    void init()
    {
        TestSupport::resetState();
        db.create("file");
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        // The widget goes before the database it was loaded from.
        pane.reset();
        db.drop();
    }

    void versionsAndButtons()
    {
        putFile("f2", "report", "pdf", { { "2015-01-02-090000", "new" }, { "2014-05-29-101010", "old" } });
        putFile("f1", "single", "txt", { { "2014-05-29-101010", "one" } });
        putFile("f0", "empty", "txt", {});
        DOCUMENT_PREVIEW_FILE *preview = makePreview();
        auto *count = child<QLabel>(preview, "f_versionscount");
        auto *open = child<QPushButton>(preview, "f_open_button");
        auto *save = child<QPushButton>(preview, "f_save_button");

        preview->slotLoad("f2", QByteArray());
        QCOMPARE(shownText(child<QLabel>(preview, "f_name")), QString("report"));
        QVERIFY(visible(count) && visible(open) && visible(save));
        QCOMPARE(count->text(), QString("Versions count: 2"));

        preview->slotLoad("f1", QByteArray());
        // A single version is not counted, but it can still be opened and saved.
        QVERIFY(!visible(count) && visible(open) && visible(save));

        // Loading "f2" again makes the label and both buttons visible, so the next load has to
        // hide the three of them. After "f1" the count was already hidden and would prove nothing.
        preview->slotLoad("f2", QByteArray());
        preview->slotLoad("f0", QByteArray());
        QVERIFY(!visible(count) && !visible(open) && !visible(save));
        // Either outcome passes: the description label is hidden, or it is visible without text.
        QVERIFY(!visible(child<QLabel>(preview, "f_description"))
            || shownText(child<QLabel>(preview, "f_description")).isEmpty());
    }

    void saveWritesTheNewestVersion()
    {
        // The two contents differ in length as well as in text, 3 bytes against 11, so a mix of
        // both or the wrong version fails the comparison.
        putFile("f2", "report", "pdf",
            { { "2015-01-02-090000", "new" }, { "2014-05-29-101010", "older bytes" } });
        DOCUMENT_PREVIEW_FILE *preview = makePreview();
        preview->slotLoad("f2", QByteArray());
        const QString target = folder.filePath("saved.pdf");
        // The reply has to be queued before the click, because click() runs the connected slots
        // before it returns.
        DialogAnswerer::answerFile(target);
        child<QPushButton>(preview, "f_save_button")->click();
        QCOMPARE(DialogAnswerer::questions().at(0).initial.toString(), QString("/report.pdf"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }

    void proposedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("name and suffix") << "report"
                                         << "pdf"
                                         << "/report.pdf";
        QTest::newRow("no suffix") << "report"
                                   << ""
                                   << "/report";
        // Only the part after the last slash is kept: "../../etc/report" with "pdf" is proposed as
        // "/report.pdf".
        QTest::newRow("separators in the name") << "../../etc/report"
                                                << "pdf"
                                                << "/report.pdf";
        // The proposal comes from the stored name, so the ampersand and the double space arrive
        // unchanged.
        QTest::newRow("not the shown rich text") << "R & D  x"
                                                 << "txt"
                                                 << "/R & D  x.txt";
    }

    void proposedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QFETCH(QString, proposed);
        putFile("f1", name, suffix, { { "2014-05-29-101010", "one" } });
        DOCUMENT_PREVIEW_FILE *preview = makePreview();
        preview->slotLoad("f1", QByteArray());
        // An empty file name is what a cancelled Qt file dialog returns. The question is still
        // recorded, and its proposed name is what gets compared.
        DialogAnswerer::answerFile(QString());
        child<QPushButton>(preview, "f_save_button")->click();
        QCOMPARE(DialogAnswerer::questions().at(0).initial.toString(), proposed);
    }

    void openHandsThePrivateCopyToTheDesktop_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("agree");
        QTest::newRow("document") << "pdf" << false << true;
        // A shared desktop entry is opened only when the user agrees.
        QTest::newRow("desktop entry, declined") << "desktop" << true << false;
        QTest::newRow("desktop entry, agreed") << "desktop" << true << true;
    }
    void openHandsThePrivateCopyToTheDesktop()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, program);
        QFETCH(bool, agree);
        putFile("f2", "report", suffix, { { "2015-01-02-090000", "new" }, { "2014-05-29-101010", "old" } });
        const QString path = REQUEST::attachmentFolder() + "/report." + suffix;
        // Rows with the same suffix share this path, so a copy left by an earlier row or run would
        // spoil the exists() check below.
        QFile::remove(path);
        DOCUMENT_PREVIEW_FILE *preview = makePreview();
        preview->slotLoad("f2", QByteArray());
        // A reply is queued only for the rows that expect a question; "pdf" must open without one.
        if (program)
            DialogAnswerer::answerYesNo(agree);
        // Has to exist before the click, as it collects the file URLs that would otherwise go to
        // the desktop.
        TestSupport::DesktopCatcher desktop(QStringLiteral("file"));
        child<QPushButton>(preview, "f_open_button")->click();
        QCOMPARE(DialogAnswerer::questions().size(), program ? 1 : 0);
        // Declining must leave no trace: no URL handed over and no file written. Agreeing gives
        // exactly one URL, that of the copy in the attachment folder.
        QCOMPARE(desktop.urls, agree ? QList<QUrl> { QUrl::fromLocalFile(path) } : QList<QUrl>());
        QCOMPARE(QFile::exists(path), agree);
        if (!agree)
            return;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }
};

// The Q_OBJECT class is defined in this .cpp file, so the moc output has to be included at its
// end.
QTEST_MAIN(tst_PreviewFile)
#include "tst_preview_file.moc"
