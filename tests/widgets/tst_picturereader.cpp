/*
 * Gives PictureReader bytes built in memory and checks the status, the sizes and the growth of
 * peak memory that follow. Each test takes its rows from the function of its name with _data;
 * columns are fetched by name and type, so a column and its QFETCH change together. The first test
 * reads ordinary and broken pictures in this process. The second takes pictures that cost far more
 * than their bytes suggest, and asks for the verdict before it lets anything be read.
 */
#include "boundedchild.h"
#include "hostilecontent.h"
#include "testsupport.h"
#include "widgets/picturereader.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

// The picture is written through a QBuffer on the returned array, so no file is involved. A format
// Qt cannot write would leave the array empty, and a row built on it would then test empty input
// instead.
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

// QtTest keeps row values in QVariants, so the enum must be a metatype before addColumn and QFETCH
// use it. The macro only works outside any namespace or class.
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
        // The smaller ratio decides and the shape is kept: 120/300 is 0.4 and 90/200 is 0.45, so
        // 300 x 200 becomes 120 x 80. The next row shows that a fit never enlarges.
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
        // With a height of only 10 the pixel count stays small, so this row can only be refused
        // for its side.
        QTest::newRow("PNG one pixel too wide")
            << HostileContent::declaredPng(PictureReader::kMaxSide + 1, 10) << QSize()
            << PictureReader::TooLarge << QSize() << QSize(PictureReader::kMaxSide + 1, 10);
        // The header is whole, so the declared size is reported although no picture comes of it.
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
        // A null QImage has the size 0 x 0 while QSize() is -1 x -1, so the two are brought
        // together before comparing.
        QCOMPARE(image.isNull() ? QSize() : image.size(), size);
        QCOMPARE(reader.declaredSize(), declared);
        // Only TooLarge comes with words for the user; bytes that are no picture leave the refusal
        // empty.
        QCOMPARE(reader.refusal().isEmpty(), status != PictureReader::TooLarge);
        const QImage again = PictureReader::picture(bytes, fit);
        QCOMPARE(again.isNull() ? QSize() : again.size(), size);
        // Nothing near the gigabyte that the header declares.
        QVERIFY(HostileContent::peakMemoryMb() - before < 200);
    }

    void costlyPicturesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PictureReader::Status>("status");
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<int>("megabytes"); // that reading it may take
        QTest::newRow("GIF of one pixel on a 16,000 x 16,000 screen") << HostileContent::gifScreen(16000,
            16000) << PictureReader::TooLarge << QSize(16000, 16000) << 50;
        // The single pixel does not help: the screen sets the size of the result, and 4096 x 4096
        // at four bytes a pixel is 64 MB. Hence 200 here and 50 where nothing may be decoded.
        QTest::newRow("GIF of one pixel on a 4096 x 4096 screen")
            << HostileContent::gifScreen(4096, 4096) << PictureReader::Read << QSize(4096, 4096) << 200;
        QTest::newRow("GIF of 4096 x 4096 pixels")
            << HostileContent::plainGif(4096, 4096) << PictureReader::Read << QSize(4096, 4096) << 200;
        // The claim is far beyond the bytes present. The row after it tests the exact edge: 274 -
        // 65 - 4 leaves 205 bytes of data, and the chunk claims 206.
        QTest::newRow("PNG text chunk claiming 1.3 GB")
            << HostileContent::pngClaimingText(1300000000) << PictureReader::NoPicture << QSize() << 50;
        // 274 bytes: 65 before the chunk's data, 4 of its check at the end.
        QTest::newRow("PNG text chunk claiming one byte more than follows")
            << HostileContent::pngClaimingText(274 - 65 - 4 + 1) << PictureReader::NoPicture << QSize() << 50;
        QTest::newRow("PNG text inflating to 8 MB")
            << HostileContent::pngInflatingText(8 * 1024 * 1024) << PictureReader::NoPicture << QSize() << 50;
        QTest::newRow("PNG text inflating to 100 kB")
            << HostileContent::pngInflatingText(100 * 1024) << PictureReader::Read << QSize(1, 1) << 50;
        // Cost is pixels times scans: 2048 x 2048 x 1,000 is about 4.2 billion and 4096 x 4096 x
        // 40 about 671 million, both refused, while 4096 x 4096 x 10, about 168 million, is read.
        QTest::newRow("JPEG of 2048 x 2048 pixels in 1,000 scans")
            << HostileContent::scansJpeg(2048, 1000) << PictureReader::TooLarge << QSize(2048, 2048) << 50;
        QTest::newRow("JPEG of 4096 x 4096 pixels in 40 scans")
            << HostileContent::scansJpeg(4096, 40) << PictureReader::TooLarge << QSize(4096, 4096) << 50;
        QTest::newRow("JPEG of 4096 x 4096 pixels in 10 scans")
            << HostileContent::scansJpeg(4096, 10) << PictureReader::Read << QSize(4096, 4096) << 200;
        // Only 819,200 pixels over all scans, yet refused: the number of scans has a bound of its
        // own.
        QTest::newRow("JPEG of 64 x 64 pixels in 200 scans")
            << HostileContent::scansJpeg(64, 200) << PictureReader::TooLarge << QSize(64, 64) << 50;
    }

    // What a decoder would build of the bytes is counted before anything
    // decodes them: a GIF's screen, a PNG's chunks and the text they
    // inflate to, a JPEG's scans over its pixels. Each case runs in a child
    // of its own, as a failure takes a gigabyte or half a minute.
    void costlyPicturesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(PictureReader::Status, status);
        QFETCH(QSize, declared);
        QFETCH(int, megabytes);
        BOUNDED_CHILD(1024);
        const qint64 before = HostileContent::peakMemoryMb();
        PictureReader reader(bytes);
        // check() gives something non-empty only for a picture that will be read. The status must
        // stand before read() is called, and read() must not change it.
        QCOMPARE(reader.check().isEmpty(), status != PictureReader::Read);
        QCOMPARE(reader.status(), status);
        const QImage image = reader.read();
        QCOMPARE(reader.status(), status);
        QCOMPARE(reader.declaredSize(), declared);
        QCOMPARE(image.isNull() ? QSize() : image.size(), status == PictureReader::Read ? declared : QSize());
        // Scaled on reading to what a view shows.
        if (status == PictureReader::Read)
            QVERIFY(PictureReader::picture(bytes, QSize(120, 90)).width() <= 120);
        const qint64 grown = HostileContent::peakMemoryMb() - before;
        QVERIFY2(grown < megabytes, qPrintable(QString::number(grown)));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(tst_PictureReader)
#include "tst_picturereader.moc"
