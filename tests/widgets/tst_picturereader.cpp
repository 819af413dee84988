#include "hostilecontent.h"
#include "testsupport.h"
#include "widgets/picturereader.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

QByteArray encoded(const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The smallest GIF: one transparent pixel.
const QByteArray kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

} // namespace

Q_DECLARE_METATYPE(PictureReader::Status)

// Pictures from others: PNG, JPEG and GIF of bounded size only, scaled
// while they are read.
class tst_PictureReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("fit");
        QTest::addColumn<PictureReader::Status>("status");
        QTest::addColumn<QSize>("size"); // of the picture read
        QTest::addColumn<QSize>("declared");
        QTest::newRow("PNG") << encoded(QSize(30, 20), "PNG") << QSize() << PictureReader::Read
                             << QSize(30, 20) << QSize(30, 20);
        QTest::newRow("PNG scaled to fit") << encoded(QSize(300, 200), "PNG") << QSize(120, 90)
                                           << PictureReader::Read << QSize(120, 80) << QSize(300, 200);
        QTest::newRow("PNG smaller than the fit") << encoded(QSize(30, 20), "PNG") << QSize(120, 90)
                                                  << PictureReader::Read << QSize(30, 20) << QSize(30, 20);
        QTest::newRow("JPEG scaled to fit") << encoded(QSize(1000, 500), "JPEG") << QSize(480, 360)
                                            << PictureReader::Read << QSize(480, 240) << QSize(1000, 500);
        QTest::newRow("GIF") << kGif << QSize() << PictureReader::Read << QSize(1, 1) << QSize(1, 1);
        QTest::newRow("PNG declaring 16,000 x 16,000 pixels")
            << HostileContent::declaredPng(16000, 16000) << QSize(120, 90) << PictureReader::TooLarge
            << QSize() << QSize(16000, 16000);
        QTest::newRow("PNG one pixel too wide")
            << HostileContent::declaredPng(PictureReader::kMaxSide + 1, 10) << QSize()
            << PictureReader::TooLarge << QSize() << QSize(PictureReader::kMaxSide + 1, 10);
        QTest::newRow("PNG cut after its header") << HostileContent::declaredPng(200, 100) << QSize()
                                                  << PictureReader::NoPicture << QSize() << QSize(200, 100);
        QTest::newRow("SVG") << HostileContent::svgNaming(QStringLiteral("/dev/zero")) << QSize()
                             << PictureReader::NoPicture << QSize() << QSize();
        QTest::newRow("BMP") << encoded(QSize(4, 4), "BMP") << QSize() << PictureReader::NoPicture << QSize()
                             << QSize();
        QTest::newRow("PNG signature alone") << QByteArray("\x89PNG\r\n\x1A\n", 8) << QSize()
                                             << PictureReader::NoPicture << QSize() << QSize();
        QTest::newRow("nothing") << QByteArray() << QSize() << PictureReader::NoPicture << QSize() << QSize();
    }

    void read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, fit);
        QFETCH(PictureReader::Status, status);
        QFETCH(QSize, size);
        QFETCH(QSize, declared);
        const qint64 before = HostileContent::peakMemoryMb();
        PictureReader reader(bytes);
        const QImage image = reader.read(fit);
        QCOMPARE(reader.status(), status);
        QCOMPARE(image.isNull() ? QSize() : image.size(), size);
        QCOMPARE(reader.declaredSize(), declared);
        QCOMPARE(reader.refusal().isEmpty(), status != PictureReader::TooLarge);
        const QImage again = PictureReader::picture(bytes, fit);
        QCOMPARE(again.isNull() ? QSize() : again.size(), size);
        // Nothing near the gigabyte that the header declares.
        QVERIFY(HostileContent::peakMemoryMb() - before < 200);
    }
};

QTEST_MAIN(tst_PictureReader)
#include "tst_picturereader.moc"
