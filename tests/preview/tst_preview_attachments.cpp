/*
 * Stores documents with inline attachments, loads them into the preview of their doctype and works
 * the rows as a user would: a click on the name opens, the tool button beside it saves. Nothing
 * leaves the test, as DesktopCatcher objects collect the addresses meant for the desktop by scheme
 * and DialogAnswerer replies to the questions and records them. An answer has to be set before the
 * click that leads to the question, and a catcher has to exist before the click that opens. The
 * photo and the links of a description are checked in the same way.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "hostilecontent.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "previewfixture.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mlabelbutton.h"
#include "widgets/mlistwidget.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

// The attachments block and the photo: listing, opening through the
// desktop, and saving to a file.
class tst_PreviewAttachments : public QObject
{
    Q_OBJECT

    PreviewDb db;
    std::unique_ptr<QWidget> pane;
    // One folder for the whole run, so files written by one test are still there in the next;
    // savedFile() writes its old file anew for each row.
    QTemporaryDir folder;

    // Goes through createPreview(), so the doctype decides the class of the preview. The document
    // is in place when slotLoad() returns, and the tests read the widgets straight away.
    DOCUMENT_PREVIEW *load(const QString &doctype, const QByteArray &id)
    {
        pane = std::make_unique<QWidget>();
        DOCUMENT_PREVIEW *preview = DOCUMENT_PREVIEW_WIDGET::createPreview(doctype, pane.get());
        settle();
        preview->slotLoad(id, QByteArray());
        return preview;
    }

    static MListWidget *block(DOCUMENT_PREVIEW *preview)
    {
        return preview->findChild<MListWidget *>("f_attachments");
    }

    // The save button of the row of an attachment.
    static QToolButton *saveButton(DOCUMENT_PREVIEW *preview, const QString &name)
    {
        // Finds the row by the text of its label and takes the button under the same parent, so
        // the result does not depend on the order of the rows. A name that is not listed gives
        // null.
        for (MLabelButton *label : block(preview)->findChildren<MLabelButton *>()) {
            if (label->text() == name)
                return label->parentWidget()->findChild<QToolButton *>();
        }
        return nullptr;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    static QByteArray png()
    {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The format is named because a buffer has no file name from which it could be derived.
        image.save(&buffer, "PNG");
        return bytes;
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
        db.create("attachments");
        // Started for every data row, so the numbers of questions expected below count from zero
        // each time.
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        pane.reset();
        db.drop();
    }

    void listedByNameAndOpenedAsPrivateFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // In an address the # would begin a fragment and cut the name to "a b", so a name put in
        // without encoding would miss the attachment.
        QTest::newRow("document with reserved characters") << "a b#1.pdf" << QByteArray("odd name ?%");
        QTest::newRow("page with a script")
            << "page.html" << QByteArray("<html><script>fetch('/_users')</script></html>");
        QTest::newRow("drawing with a script")
            << "logo.svg"
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script></svg>");
    }
    // A click hands the desktop a file of the process's private folder,
    // never the attachment's address on the database server: a page or a
    // drawing among them would run its script there, with the login that
    // the browser holds for it.
    void listedByNameAndOpenedAsPrivateFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        db.put("r1", "report",
            { { "name", "Report" },
                { "_attachments", PreviewDb::attachments({ { "b.txt", "bee" }, { name, bytes } }) } });
        DOCUMENT_PREVIEW *preview = load("report", "r1");
        QVERIFY(visible(block(preview)));
        // The stored order is not the shown one: "a b#1.pdf" comes before "b.txt", while
        // "page.html" and "logo.svg" come after it.
        QStringList names { "b.txt", name };
        names.sort();
        QCOMPARE(rowTexts(block(preview)), names);

        // Two catchers, so that an opening by way of the server shows up in web and is not merely
        // absent from desktop.
        TestSupport::DesktopCatcher web(QStringLiteral("http"));
        TestSupport::DesktopCatcher desktop(QStringLiteral("file"));
        for (MLabelButton *label : block(preview)->findChildren<MLabelButton *>()) {
            if (label->text() == name)
                QTest::mouseClick(label, Qt::LeftButton);
        }
        QVERIFY(web.urls.isEmpty());
        QCOMPARE(desktop.urls.size(), 1);
        const QFileInfo file(desktop.urls.at(0).toLocalFile());
        // The file must lie directly in the attachment folder, and below it must bear the
        // attachment's own name unchanged.
        QCOMPARE(file.absolutePath(), QFileInfo(REQUEST::attachmentFolder()).absoluteFilePath());
        QCOMPARE(file.fileName(), name);
        // Masks the folder's permissions with the read bits of group and others; nothing left
        // means that other accounts of the machine cannot read the folder.
        QCOMPARE(QFileInfo(file.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());
        QCOMPARE(readFile(file.absoluteFilePath()), bytes);

        // The document is handed over directly, without a read. An empty map of attachments must
        // take the block away, not leave the rows of r1 standing.
        preview->setDocument({ { "_id", "r2" }, { "_attachments", QVariantMap() } });
        QVERIFY(!visible(block(preview)));
    }

    void eachNameOpensItsOwnBytes_data()
    {
        QTest::addColumn<QString>("name");
        // As a step in a path, "." after r1 is the document itself, ".." is the database, and
        // "../x" is a document x beside r1. The last two names hold dots and reserved characters
        // that must stay ordinary parts of a name.
        QTest::newRow("a dot") << ".";
        QTest::newRow("two dots") << "..";
        QTest::newRow("two dots and a slash") << "../x";
        QTest::newRow("dots within a name") << "..b..";
        QTest::newRow("reserved characters") << "a b#1?%.pdf";
    }

    // Whatever the attachment is called, a click opens its own bytes: never
    // the document or the database, which a path that climbs would reach.
    void eachNameOpensItsOwnBytes()
    {
        QFETCH(QString, name);
        // The second attachment is there for "../x": if the name were cut to its last part, the
        // click would open x and yield "other bytes".
        db.put("r1", "report",
            { { "_attachments",
                PreviewDb::attachments({ { name, "own bytes" }, { "x", "other bytes" } }) } });
        DOCUMENT_PREVIEW *preview = load("report", "r1");
        TestSupport::DesktopCatcher desktop(QStringLiteral("file"));
        for (MLabelButton *label : block(preview)->findChildren<MLabelButton *>()) {
            if (label->text() == name)
                QTest::mouseClick(label, Qt::LeftButton);
        }
        QCOMPARE(desktop.urls.size(), 1);
        // Only the bytes are compared here, not the name of the local file, since "." and ".."
        // cannot be names of files.
        QCOMPARE(readFile(desktop.urls.at(0).toLocalFile()), QByteArray("own bytes"));
    }

    void programsAskBeforeTheyAreOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("agree");
        // The same name is declined and agreed to, which shows that the answer alone decides
        // whether the file opens. The script shows that the question is not tied to the ending of
        // a desktop entry.
        QTest::newRow("desktop entry, declined") << "invoice.desktop" << false;
        QTest::newRow("desktop entry, agreed") << "invoice.desktop" << true;
        QTest::newRow("script, declined") << "run.sh" << false;
    }

    // A shared program among the attachments goes through the question
    // every opening of outside bytes asks; its address never reaches the
    // browser.
    void programsAskBeforeTheyAreOpened()
    {
        QFETCH(QString, name);
        QFETCH(bool, agree);
        const QByteArray bytes("[Desktop Entry]\nExec=sh -c x\n");
        db.put("r1", "report", { { "_attachments", PreviewDb::attachments({ { name, bytes } }) } });
        DOCUMENT_PREVIEW *preview = load("report", "r1");
        TestSupport::DesktopCatcher web(QStringLiteral("http"));
        TestSupport::DesktopCatcher desktop(QStringLiteral("file"));
        DialogAnswerer::answerYesNo(agree);
        for (MLabelButton *label : block(preview)->findChildren<MLabelButton *>()) {
            if (label->text() == name)
                QTest::mouseClick(label, Qt::LeftButton);
        }
        // Exactly one question for one click, whatever the answer.
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QVERIFY(DialogAnswerer::questions().first().initial.toString().startsWith(
            QStringLiteral("The attachment %1 is a program or a desktop entry.").arg(name)));
        QVERIFY(web.urls.isEmpty());
        // Declined, the desktop gets nothing at all; agreed, it gets one local file, whose content
        // is compared with the stored bytes.
        QCOMPARE(desktop.urls.size(), agree ? 1 : 0);
        if (agree)
            QCOMPARE(readFile(desktop.urls.first().toLocalFile()), bytes);
    }

    void fileLinksOfADescriptionAsk_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("declined") << false;
        QTest::newRow("agreed") << true;
    }

    // A description's link to a desktop entry of this machine asks as an
    // attachment does; its web link goes to the browser.
    void fileLinksOfADescriptionAsk()
    {
        QFETCH(bool, agree);
        // The entry is a real file of the test folder, so the link in the description points to
        // something that exists.
        const QString entry = folder.filePath(QStringLiteral("invoice.desktop"));
        {
            // The inner block closes the file, and so flushes it, before the description refers to
            // it.
            QFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[Desktop Entry]\nExec=sh -c x\n") > 0);
        }
        const QUrl local = QUrl::fromLocalFile(entry);
        db.put("n1", "note",
            { { "name", "Note" },
                { "description",
                    QStringLiteral("See %1 and https://example.org/x").arg(local.toString()) } });
        DOCUMENT_PREVIEW *preview = load("note", "n1");
        auto *description = preview->findChild<QLabel *>("f_description");
        QVERIFY(description);
        // With openExternalLinks on, a QLabel opens links itself and does not emit linkActivated,
        // so the question would be passed over.
        QVERIFY(!description->openExternalLinks());
        QStringList links;
        // Takes the targets out of the label's rich text, in order of appearance. The description
        // was stored as plain text, so these are the links that the preview made from it.
        static const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        for (auto it = href.globalMatch(description->text()); it.hasNext();)
            links.append(it.next().captured(1));
        QCOMPARE(links, (QStringList { local.toString(), "https://example.org/x" }));

        TestSupport::DesktopCatcher web(QStringLiteral("https"));
        TestSupport::DesktopCatcher desktop(QStringLiteral("file"));
        DialogAnswerer::answerYesNo(agree);
        // Emits the label's signal for both links in place of clicks, which would need the
        // position of each link within the laid out text.
        for (const QString &link : qAsConst(links))
            emit description->linkActivated(link);
        // Two links were followed but one question asked: the file link asks, the web link goes
        // straight to the browser.
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(desktop.urls, agree ? QList<QUrl> { local } : QList<QUrl>());
        QCOMPARE(web.urls, QList<QUrl> { QUrl("https://example.org/x") });
        // Shown again, the label opens each link once.
        preview->slotLoad("n1", QByteArray());
        // The second load uses the same label. Had it connected the handler once more, a single
        // activation would ask twice and the total would be 3 instead of 2.
        DialogAnswerer::answerYesNo(false);
        emit description->linkActivated(local.toString());
        QCOMPARE(DialogAnswerer::questions().size(), 2);
    }

    void photo()
    {
        // Here the photo field names an attachment that the document has; in p2 below it names one
        // that is not among its attachments.
        db.put("p1", "person",
            { { "surname", "Novak" }, { "photo", "me.png" },
                { "_attachments", PreviewDb::attachments({ { "me.png", png() } }) } });
        db.put("p2", "person",
            { { "surname", "Gone" }, { "photo", "gone.png" },
                { "_attachments", PreviewDb::attachments({ { "x.txt", "x" } }) } });
        DOCUMENT_PREVIEW *preview = load("person", "p1");
        QLabel *photo = preview->findChild<QLabel *>("f_photo");
        QVERIFY(visible(photo));
        const QPixmap shown = photo->pixmap(Qt::ReturnByValue);
        QVERIFY(!shown.isNull());
        // The label gives a photo at most 120 by 90 pixels; the picture of one pixel only has to
        // stay within that.
        QVERIFY(shown.width() <= 120 && shown.height() <= 90);
        QCOMPARE(photo->toolTip(), QString("Photo"));

        // Routed after p1 has been shown, so the log covers nothing but the load of p2.
        StandIn standIn;
        db.routeThrough(standIn);
        preview->slotLoad("p2", QByteArray());
        QVERIFY(!visible(photo));
        // The list of attachments already shows that gone.png is missing, so the file is not asked
        // for, and the photo of p1 must not stay visible under the name of p2.
        QCOMPARE(gets(standIn, "p2/gone.png"), 0);
    }

    void photoWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused"); // the label says so
        // The size is declared in the header of the image. At 4 bytes a pixel, 16,000 x 16,000
        // would take 1,024,000,000 bytes once decoded, far above the 200 MB allowed below.
        QTest::newRow("PNG declaring 16,000 x 16,000 pixels")
            << HostileContent::declaredPng(16000, 16000) << true;
        QTest::newRow("SVG naming a file") << HostileContent::svgNaming(QStringLiteral("/dev/zero")) << false;
    }

    // Another member's photo costs every preview no more than its size.
    void photoWithinBounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        db.put("p1", "person",
            { { "surname", "Novak" }, { "photo", "me.png" },
                { "_attachments", PreviewDb::attachments({ { "me.png", bytes } }) } });
        // A peak never goes down, so the difference at the end is what loading and painting added
        // to the highest use so far.
        const qint64 before = HostileContent::peakMemoryMb();
        DOCUMENT_PREVIEW *preview = load("person", "p1");
        QLabel *photo = preview->findChild<QLabel *>("f_photo");
        QVERIFY(visible(photo));
        // Neither row yields a picture. The label stays visible all the same, and only the refused
        // PNG puts its dimensions into the text.
        QVERIFY(photo->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(photo->text().contains(QStringLiteral("16000 × 16000")), refused);
        // Painting comes before the second measurement, so a picture that is decoded only when
        // drawn is counted too.
        QVERIFY(!preview->grab().isNull());
        QVERIFY(HostileContent::peakMemoryMb() - before < 200);
    }

    void savedFile_data()
    {
        QTest::addColumn<QString>("answer"); // relative to the test folder; "-" cancels
        QTest::addColumn<bool>("removedMeanwhile");
        QTest::addColumn<QByteArray>("expected");
        // The old content has 25 characters and the new one 3. If the file were not truncated, the
        // result would be "pdfuch longer old content".
        QTest::newRow("over a longer file") << "old.pdf" << false << QByteArray("pdf");
        QTest::newRow("cancelled") << "-" << false << QByteArray("a much longer old content");
        QTest::newRow("deleted on the server")
            << "old.pdf" << true << QByteArray("a much longer old content");
    }

    void savedFile()
    {
        QFETCH(QString, answer);
        QFETCH(bool, removedMeanwhile);
        QFETCH(QByteArray, expected);
        // The file is there before each row, so a row in which nothing may be saved can prove that
        // the old content is untouched.
        const QString target = folder.filePath("old.pdf");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("a much longer old content");
        }
        db.put("r1", "report",
            { { "name", "R" }, { "_attachments", PreviewDb::attachments({ { "a.pdf", "pdf" } }) } });
        DOCUMENT_PREVIEW *preview = load("report", "r1");
        // Stored again without attachments after the load: the row with its button is still shown,
        // but the server no longer has the file.
        if (removedMeanwhile)
            db.put("r1", "report", { { "name", "R" } });
        TestSupport::MessageLog messages;
        // An empty path is the answer of a user who cancels the file dialog.
        DialogAnswerer::answerFile(answer == "-" ? QString() : folder.filePath(answer));

        saveButton(preview, "a.pdf")->click();
        QCOMPARE(readFile(target), expected);
        // A failed read asks nothing; the request has told the user.
        QCOMPARE(DialogAnswerer::questions().size(), removedMeanwhile ? 0 : 1);
        // The user is told of the failed read and of nothing else; saving and cancelling both stay
        // silent.
        QCOMPARE(messages.count() > 0, removedMeanwhile);
    }

    void proposedPath_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("proposed");
        // The proposal is folder, slash and name. With no folder set the first part is empty,
        // which leaves "/a.pdf".
        QTest::newRow("no folder set") << QVariant() << "/a.pdf";
        QTest::newRow("folder set") << QVariant("/home/me/docs") << "/home/me/docs/a.pdf";
    }

    void proposedPath()
    {
        QFETCH(QVariant, setting);
        QFETCH(QString, proposed);
        // The key is left unwritten for the first row, so the preview meets a setting that does
        // not exist, not an empty one.
        if (setting.isValid())
            MSettings::instance()->setValue("general/filedialog-path", setting);
        db.put("r1", "report", { { "_attachments", PreviewDb::attachments({ { "a.pdf", "pdf" } }) } });
        DOCUMENT_PREVIEW *preview = load("report", "r1");
        // Cancelling is enough here: the proposed path is recorded with the question, and no file
        // gets written.
        DialogAnswerer::answerFile(QString());
        saveButton(preview, "a.pdf")->click();
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(DialogAnswerer::questions().at(0).title, QString("Save document as"));
        QCOMPARE(DialogAnswerer::questions().at(0).initial.toString(), proposed);
        // A cancelled dialog must not change the remembered folder. For the first row this
        // compares two invalid values, so the key must not have been created either.
        QCOMPARE(MSettings::instance()->value("general/filedialog-path"), setting);
    }

    void unwritableFileIsReported()
    {
        db.put("r1", "report", { { "_attachments", PreviewDb::attachments({ { "a.pdf", "pdf" } }) } });
        DOCUMENT_PREVIEW *preview = load("report", "r1");
        TestSupport::MessageLog messages;
        // The folder does not exist, so opening the file for writing fails even though the bytes
        // could be read from the server.
        DialogAnswerer::answerFile(folder.filePath("missing/folder/a.pdf"));
        saveButton(preview, "a.pdf")->click();
        // The whole list of titles is compared, so one failure must give one message.
        QCOMPARE(messages.titles(), QStringList { "Could not open file" });
        QVERIFY(messages.allText().contains("could not be opened for writing"));
    }
};

QTEST_MAIN(tst_PreviewAttachments)
#include "tst_preview_attachments.moc"
