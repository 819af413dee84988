#include "namedfiles.h"
#include "testsupport.h"
#include "widgets/mrichtextedit.h"
#include "widgets/mtextedit.h"
#include "widgets/safetextdocument.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextImageFormat>

namespace {

QByteArray png(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool isEmptyPicture(const QImage &image)
{
    return image.size() == QSize(1, 1) && qAlpha(image.pixel(0, 0)) == 0;
}

} // namespace

// The document for shared HTML: pictures from data: URLs and from the
// program's resources, nothing from the disk or the network.
class tst_SafeTextDocument : public QObject
{
    Q_OBJECT

    NamedFiles files;

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY(files.setUp());
    }

    void picturesComeOnlyFromDataUrlsAndResources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size"); // empty: the empty picture
        const QByteArray bytes = png(QSize(3, 2));
        const QSize icon = QImage(QStringLiteral(":/file.svg")).size();
        QTest::newRow("data: URL") << "data:image/png;base64," + QString::fromLatin1(bytes.toBase64())
                                   << QSize(3, 2);
        QTest::newRow("data: URL as the editor writes it") << MTextEdit::dataUrl(bytes, "PNG") << QSize(3, 2);
        QTest::newRow("data: URL percent-encoded")
            << "data:image/png," + QString::fromLatin1(bytes.toPercentEncoding()) << QSize(3, 2);
        QTest::newRow("resource") << ":/file.svg" << icon;
        QTest::newRow("qrc: URL") << "qrc:/file.svg" << icon;
        QTest::newRow("missing resource") << ":/no-such.svg" << QSize();
        QTest::newRow("data: URL that is no picture") << "data:image/png;base64,AAAA" << QSize();
        QTest::newRow("data: URL without a comma") << "data:image/png" << QSize();
        QTest::newRow("path") << files.path(NamedFiles::Probe) << QSize();
        QTest::newRow("file: URL") << QUrl::fromLocalFile(files.path(NamedFiles::Probe)).toString()
                                   << QSize();
        QTest::newRow("relative name") << "probe.png" << QSize();
        QTest::newRow("web address") << "http://127.0.0.1:1/x.png" << QSize();
    }

    void picturesComeOnlyFromDataUrlsAndResources()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // A relative name would be found beside the probe.
        const QString before = QDir::currentPath();
        QDir::setCurrent(QFileInfo(files.path(NamedFiles::Probe)).path());
        files.reset();
        SafeTextDocument document;
        const QVariant value = document.resource(QTextDocument::ImageResource, QUrl(name));
        QDir::setCurrent(before);
        QCOMPARE(value.userType(), int(QMetaType::QImage));
        const QImage image = value.value<QImage>();
        if (size.isEmpty())
            QVERIFY(isEmptyPicture(image));
        else
            QCOMPARE(image.size(), size);
        QCOMPARE(files.opened(), QStringList());
    }

    void sharedHtmlReadsNoFile_data()
    {
        QTest::addColumn<QString>("html");
        const QString probe = files.path(NamedFiles::Probe);
        QTest::newRow("css url") << files.html(NamedFiles::CssUrl);
        QTest::newRow("td background") << files.html(NamedFiles::TdBackground);
        QTest::newRow("img src") << files.html(NamedFiles::ImgSrc);
        QTest::newRow("imported style sheet")
            << QStringLiteral("<style>@import url(%1);</style><p>Shared words</p>").arg(probe);
        QTest::newRow("linked style sheet")
            << QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head>"
                              "<body><p>Shared words</p></body></html>")
                   .arg(probe);
        QTest::newRow("body background")
            << QStringLiteral("<body background=\"%1\"><p>Shared words</p></body>").arg(probe);
    }

    // As a document, as a fragment's resources and as an editor's text.
    void sharedHtmlReadsNoFile()
    {
        QFETCH(QString, html);
        files.reset();
        QVERIFY(SafeTextDocument::plainText(html).contains(QStringLiteral("Shared words")));
        const SafeTextDocument resources;
        QVERIFY(QTextDocumentFragment::fromHtml(html, &resources).toPlainText().contains("Shared words"));
        MRichTextEdit editor;
        editor.setText(html);
        editor.resize(500, 400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(!editor.grab().isNull());
        QCOMPARE(files.opened(), QStringList());
    }

    void editorShowsThePicturesItsTextHolds()
    {
        // A description saved with a picture, opened again in a new editor.
        MTextEdit writer;
        writer.embedImage(QImage::fromData(png(QSize(12, 7))), QStringLiteral("PNG"));
        MRichTextEdit reader;
        reader.setText(writer.toHtml());
        const QTextDocument *document = reader.findChild<MTextEdit *>()->document();
        QString name;
        for (QTextBlock block = document->begin(); block.isValid() && name.isEmpty(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat())
                    name = it.fragment().charFormat().toImageFormat().name();
            }
        }
        QVERIFY(name.startsWith(QStringLiteral("data:image/")));
        const QImage shown = document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        QCOMPARE(shown.size(), QSize(12, 7));
        QCOMPARE(shown.pixelColor(5, 3), QColor(Qt::blue));
    }

    void storedTextsAndToolTips_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip"); // as a tooltip shows it
        QTest::newRow("plain") << "a < b & c"
                               << "a < b & c"
                               << "a < b & c";
        QTest::newRow("html") << "<p>One &amp; <b>two</b></p>"
                              << "One & two"
                              << "One & two";
        QTest::newRow("markup kept as text") << "x <img src=\"/dev/zero\"> y"
                                             << "x <img src=\"/dev/zero\"> y"
                                             << "x <img src=\"/dev/zero\"> y";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void storedTextsAndToolTips()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        QCOMPARE(SafeTextDocument::storedText(stored), text);
        const QString tip = SafeTextDocument::plainToolTip(SafeTextDocument::storedText(stored));
        // A tooltip reads rich text as a label does.
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        QCOMPARE(shown.toPlainText(), toolTip);
    }
};

QTEST_MAIN(tst_SafeTextDocument)
#include "tst_safetextdocument.moc"
