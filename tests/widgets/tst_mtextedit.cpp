/*
 * Covers how pictures get into the text area, by pasting or by embedImage, and how they are stored
 * as data URLs in the name of an image format. The tests put mime data on the clipboard or call
 * the method directly, then collect the image formats from the document and take the URL apart
 * again. Pasted PNG data ends up as JPEG, while embedImage keeps the format it is given. The
 * base64 text is broken by a line feed after each 80 characters.
 */
#include "testsupport.h"
#include "widgets/mtextedit.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace {

QImage picture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    return image;
}

// The buffer writes straight into bytes, which then hold a complete PNG file, as a program that
// copies a picture would provide it.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The names of the image objects in the document, in order.
QList<QTextImageFormat> images(const QTextDocument *document)
{
    QList<QTextImageFormat> found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                found << format.toImageFormat();
        }
    }
    return found;
}

} // namespace

class tst_MTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void pastedPngIsEmbeddedAsJpegDataUrl();
    void imageOfUnknownTypeGoesToPlainInsertion();
    void dataUrlWrapsEvery80Characters_data();
    void dataUrlWrapsEvery80Characters();
    void embeddedImageKeepsItsFormatAndSize();
};

// The clipboard offers the same picture in two forms together with a text. Only the picture may be
// inserted, or the text would appear beside it.
void tst_MTextEdit::pastedPngIsEmbeddedAsJpegDataUrl()
{
    MTextEdit edit;
    auto *data = new QMimeData;
    data->setImageData(picture());
    data->setData(QStringLiteral("image/png"), png(picture()));
    data->setText(QStringLiteral("text that must not come along"));
    QApplication::clipboard()->setMimeData(data);
    edit.paste();

    QVERIFY(!edit.toPlainText().contains(QStringLiteral("must not")));
    const QList<QTextImageFormat> found = images(edit.document());
    QCOMPARE(found.size(), 1);
    const QString name = found.first().name();
    // The base64 part contains line feeds, which a dot does not match by default, hence the
    // option. The two groups are the number and the encoded data.
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^data:image/(\\d+)\\.JPG;base64,(.*)$"),
            QRegularExpression::DotMatchesEverythingOption)
              .match(name);
    QVERIFY2(m.hasMatch(), qPrintable(name.left(60)));
    QCOMPARE(found.first().width(), 40.0);
    QCOMPARE(found.first().height(), 30.0);

    const QStringList lines = m.captured(2).split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 1);
    // Each line except the last is full. The last one is shorter, and would be empty if the data
    // ended exactly on a full line.
    for (int i = 0; i < lines.size() - 1; ++i)
        QCOMPARE(lines.at(i).size(), 80);
    QVERIFY(lines.last().size() < 80);
    // The line feeds are only for wrapping and are taken out before decoding.
    const QByteArray jpeg = QByteArray::fromBase64(m.captured(2).remove(QLatin1Char('\n')).toLatin1());
    // These three bytes start a JPEG file, so the data really was converted and not just named
    // JPG.
    QVERIFY(jpeg.startsWith("\xFF\xD8\xFF"));
    QImage decoded;
    QVERIFY(decoded.loadFromData(jpeg, "JPG"));
    // JPEG loses detail, so the size is compared and not the pixels.
    QCOMPARE(decoded.size(), QSize(40, 30));

    // The saved HTML carries the picture itself.
    const QString html = edit.toHtml();
    QVERIFY(html.contains(QStringLiteral("src=\"data:image/")));
    QVERIFY(html.contains(QStringLiteral("width=\"40\" height=\"30\"")));
}

void tst_MTextEdit::imageOfUnknownTypeGoesToPlainInsertion()
{
    MTextEdit edit;
    auto *data = new QMimeData;
    data->setImageData(picture());
    // The picture is there, but its type is not one of the image types, so the paste has to fall
    // back to the text.
    data->setData(QStringLiteral("application/x-private-bitmap"), png(picture()));
    data->setText(QStringLiteral("only the text"));
    QApplication::clipboard()->setMimeData(data);
    edit.paste();
    QVERIFY(images(edit.document()).isEmpty());
    QCOMPARE(edit.toPlainText(), QStringLiteral("only the text"));

    // A dropped file is neither opened nor read.
    MTextEdit other;
    auto *files = new QMimeData;
    // A URL that merely names a picture file must not produce an image.
    files->setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png")) });
    QApplication::clipboard()->setMimeData(files);
    other.paste();
    QVERIFY(images(other.document()).isEmpty());
}

// The counts are multiples of 3, so there is no padding and the length is exactly bytes * 4 / 3:
// 60 gives 80, 57 gives 76, 63 gives 84. A line feed ends the data only when the length is a
// multiple of 80 other than 0.
void tst_MTextEdit::dataUrlWrapsEvery80Characters_data()
{
    QTest::addColumn<int>("bytes"); // 3 bytes give 4 base64 characters
    QTest::addColumn<bool>("lineFeedAtEnd");

    QTest::newRow("exactly 80 characters") << 60 << true;
    QTest::newRow("76 characters") << 57 << false;
    QTest::newRow("84 characters") << 63 << false;
    QTest::newRow("160 characters") << 120 << true;
    QTest::newRow("nothing encoded") << 0 << false;
}

void tst_MTextEdit::dataUrlWrapsEvery80Characters()
{
    QFETCH(int, bytes);
    QFETCH(bool, lineFeedAtEnd);
    const QString url = MTextEdit::dataUrl(QByteArray(bytes, 'x'), QStringLiteral("PNG"));
    QVERIFY(url.startsWith(QStringLiteral("data:image/")));
    QVERIFY(url.contains(QStringLiteral(".PNG;base64,")));
    QCOMPARE(url.endsWith(QLatin1Char('\n')), lineFeedAtEnd);
    const QString data = url.mid(url.indexOf(QLatin1Char(',')) + 1);
    // Integer division counts the full lines, and each has one line feed: 76 / 80 is 0, 84 / 80 is
    // 1 and 160 / 80 is 2.
    QCOMPARE(data.count(QLatin1Char('\n')), (bytes * 4 / 3) / 80);
}

void tst_MTextEdit::embeddedImageKeepsItsFormatAndSize()
{
    MTextEdit edit;
    edit.setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = edit.textCursor();
    // Between the two letters, so the check below shows that the picture goes in at the cursor and
    // replaces nothing.
    cursor.setPosition(1);
    edit.setTextCursor(cursor);
    edit.embedImage(picture(), QStringLiteral("PNG"));

    QCOMPARE(edit.toPlainText(),
        QStringLiteral("a") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("b"));
    // value(0) gives a default format when there is no image, so the next check fails instead of
    // the access going out of range.
    const QTextImageFormat format = images(edit.document()).value(0);
    QVERIFY(format.name().contains(QStringLiteral(".PNG;base64,")));
    const QString data
        = format.name().mid(format.name().indexOf(QLatin1Char(',')) + 1).remove(QLatin1Char('\n'));
    // The data begins with the PNG signature, so it was not converted as a pasted picture is.
    QVERIFY(QByteArray::fromBase64(data.toLatin1()).startsWith("\x89PNG"));
}

QTEST_MAIN(tst_MTextEdit)
#include "tst_mtextedit.moc"
