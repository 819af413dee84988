#include "widgets/picturereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QUrl>

#include <climits>
#include <cstring>
#include <zlib.h>

namespace {

// What a walk through a picture's structure found: the size of what a
// decoder builds from it and what its decode passes over.
struct PictureShape
{
    // The structure holds together as far as it goes.
    bool valid = false;
    QSize size;
    // The farthest edge of a frame of a GIF, which may lie outside its
    // screen.
    int extent = 0;
    // The scans of a JPEG and, summed over them, the components each
    // names: a decode passes over the pixels once per component and scan.
    int scans = 0;
    qint64 passes = 0;
};

quint32 bigEndian32(const uchar *at)
{
    return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | quint32(at[3]);
}

int bigEndian16(const uchar *at)
{
    return at[0] << 8 | at[1];
}

int littleEndian16(const uchar *at)
{
    return at[0] | at[1] << 8;
}

int declaredSide(quint32 declared)
{
    return int(qMin<quint32>(declared, INT_MAX));
}

// The sub-blocks of a GIF's extension or frame, up to the empty one.
void skipGifBlocks(const uchar *data, qint64 size, qint64 *pos)
{
    while (*pos < size) {
        const uchar length = data[(*pos)++];
        if (length == 0)
            return;
        *pos += length;
    }
}

// Qt's decoder makes the logical screen, whatever size the frames have, and
// places each frame on it.
PictureShape gifShape(const QByteArray &bytes)
{
    PictureShape shape;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 13)
        return shape;
    QSize screen(littleEndian16(data + 6), littleEndian16(data + 8));
    qint64 pos = 13;
    if (data[10] & 0x80)
        pos += 3 * (qint64(2) << (data[10] & 7));
    QSize frames;
    while (pos < size) {
        const uchar block = data[pos];
        if (block == 0x21) {
            pos += 2;
            skipGifBlocks(data, size, &pos);
            continue;
        }
        // The trailer, or what a decoder stops at.
        if (block != 0x2C || pos + 10 > size)
            break;
        const int right = littleEndian16(data + pos + 1) + littleEndian16(data + pos + 5);
        const int bottom = littleEndian16(data + pos + 3) + littleEndian16(data + pos + 7);
        frames = frames.expandedTo(QSize(right, bottom));
        shape.extent = qMax(shape.extent, qMax(right, bottom));
        const uchar flags = data[pos + 9];
        pos += 10;
        if (flags & 0x80)
            pos += 3 * (qint64(2) << (flags & 7));
        // The code size, then the picture's data.
        ++pos;
        skipGifBlocks(data, size, &pos);
    }
    // A screen of no size takes the frames' size.
    shape.size = screen.isEmpty() ? frames : screen;
    shape.valid = !shape.size.isEmpty();
    return shape;
}

// Inflates a compressed chunk's text into nothing but its count, stopping
// once the count passes the bound: false then.
bool inflatesWithin(const uchar *data, quint32 length, qint64 *inflated)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = length;
    Bytef out[16384];
    int result = Z_OK;
    bool within = true;
    while (result == Z_OK && within) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        result = inflate(&stream, Z_NO_FLUSH);
        *inflated += qint64(sizeof out - stream.avail_out);
        within = *inflated <= PictureReader::kMaxInflated;
    }
    inflateEnd(&stream);
    return within;
}

// The compressed part of a text or profile chunk; null when it has none.
const uchar *compressedText(const QByteArray &type, const uchar *body, quint32 length)
{
    const auto *end = body + length;
    // A keyword or profile name of up to 79 characters, then its end.
    const auto *at = static_cast<const uchar *>(memchr(body, 0, qMin<quint32>(length, 80)));
    if (!at)
        return nullptr;
    if (type == "zTXt" || type == "iCCP")
        return at + 2 <= end ? at + 2 : nullptr;
    // iTXt: the compression flag and method, a language tag and the
    // translated keyword, each ended by a zero; compressed only when
    // flagged.
    if (at + 3 > end || at[1] != 1)
        return nullptr;
    at += 3;
    for (int field = 0; field < 2; ++field) {
        at = static_cast<const uchar *>(memchr(at, 0, size_t(end - at)));
        if (!at)
            return nullptr;
        ++at;
    }
    return at;
}

// libpng allocates what a chunk claims before it reads it, and inflates
// the text chunks within the bound it is given (Qt gives none).
PictureShape pngShape(const QByteArray &bytes)
{
    PictureShape shape;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    qint64 pos = 8;
    qint64 inflated = 0;
    while (pos < size) {
        if (size - pos < 12)
            return shape;
        const quint32 length = bigEndian32(data + pos);
        if (length > size - pos - 12)
            return shape;
        const QByteArray type = bytes.mid(int(pos) + 4, 4);
        const uchar *body = data + pos + 8;
        if (type == "IHDR" && length >= 8) {
            shape.size = QSize(declaredSide(bigEndian32(body)), declaredSide(bigEndian32(body + 4)));
        } else if (type == "zTXt" || type == "iTXt" || type == "iCCP") {
            const uchar *text = compressedText(type, body, length);
            if (text && !inflatesWithin(text, quint32(body + length - text), &inflated))
                return shape;
        }
        pos += 12 + qint64(length);
        if (type == "IEND")
            break;
    }
    shape.valid = !shape.size.isEmpty();
    return shape;
}

bool isStartOfFrame(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers are found as libjpeg finds them, after any bytes that are none;
// a scan's data ends at the first marker that is no restart.
PictureShape jpegShape(const QByteArray &bytes)
{
    PictureShape shape;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    qint64 pos = 2;
    while (pos < size) {
        const auto *next = static_cast<const uchar *>(memchr(data + pos, 0xFF, size_t(size - pos)));
        if (!next)
            break;
        pos = next - data;
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            break;
        const uchar marker = data[pos++];
        if (marker == 0xD9)
            break;
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (pos + 2 > size)
            break;
        const int length = bigEndian16(data + pos);
        if (length < 2)
            break;
        const qint64 body = pos + 2;
        pos += length;
        if (isStartOfFrame(marker) && shape.size.isEmpty() && body + 6 <= size) {
            shape.size = QSize(bigEndian16(data + body + 3), bigEndian16(data + body + 1));
        } else if (marker == 0xDA && body < size) {
            ++shape.scans;
            shape.passes += data[body];
            while (pos + 1 < size) {
                const auto *mark = static_cast<const uchar *>(memchr(data + pos, 0xFF, size_t(size - pos)));
                if (!mark) {
                    pos = size;
                    break;
                }
                pos = mark - data;
                const uchar after = pos + 1 < size ? data[pos + 1] : 0;
                if (after != 0x00 && (after < 0xD0 || after > 0xD7))
                    break;
                pos += 2;
            }
        }
    }
    shape.valid = !shape.size.isEmpty();
    return shape;
}

PictureShape shapeOf(const QByteArray &format, const QByteArray &bytes)
{
    if (format == "GIF")
        return gifShape(bytes);
    if (format == "PNG")
        return pngShape(bytes);
    return jpegShape(bytes);
}

} // namespace

PictureReader::PictureReader(const QByteArray &bytes) : m_bytes(bytes) { }

QByteArray PictureReader::formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "JPEG";
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return "PNG";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "GIF";
    return QByteArray();
}

QByteArray PictureReader::dataUrlBytes(const QUrl &url)
{
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const int comma = path.indexOf(',');
    if (comma < 0)
        return QByteArray();
    const QByteArray payload = path.mid(comma + 1);
    // Line breaks and blanks within the base64 text are skipped.
    return path.left(comma).toLower().endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

QByteArray PictureReader::check()
{
    QBuffer buffer(&m_bytes);
    return open(&buffer) ? formatOf(m_bytes) : QByteArray();
}

bool PictureReader::open(QBuffer *buffer)
{
    m_status = NoPicture;
    m_size = QSize();
    const QByteArray format = formatOf(m_bytes);
    if (format.isEmpty())
        return false;
    const PictureShape shape = shapeOf(format, m_bytes);
    if (!shape.valid)
        return false;
    m_size = shape.size;
    const qint64 pixels = qint64(m_size.width()) * m_size.height();
    if (m_size.width() > kMaxSide || m_size.height() > kMaxSide || shape.extent > kMaxSide
        || shape.scans > kMaxScans || shape.passes * pixels > qint64(kMaxPasses) * kMaxSide * kMaxSide) {
        m_status = TooLarge;
        return false;
    }
    if (!buffer->open(QIODevice::ReadOnly))
        return false;
    // The named format only: the reader guesses no other from the content.
    QImageReader reader(buffer, format.toLower());
    reader.setDecideFormatFromContent(false);
    if (!reader.size().isValid())
        return false;
    m_status = Read;
    return true;
}

QImage PictureReader::read(const QSize &fit)
{
    QBuffer buffer(&m_bytes);
    if (!open(&buffer))
        return QImage();
    m_status = NoPicture;
    buffer.seek(0);
    QImageReader reader(&buffer, formatOf(m_bytes).toLower());
    reader.setDecideFormatFromContent(false);
    if (fit.isValid() && (m_size.width() > fit.width() || m_size.height() > fit.height()))
        reader.setScaledSize(m_size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image))
        return QImage();
    m_status = Read;
    return image;
}

qint64 PictureReader::decodedBytes() const
{
    return m_size.isValid() ? qint64(m_size.width()) * m_size.height() * 4 : 0;
}

QString PictureReader::refusal() const
{
    if (m_status != TooLarge)
        return QString();
    return QCoreApplication::translate("PictureReader", "Picture of %1 × %2 pixels not shown")
        .arg(m_size.width())
        .arg(m_size.height());
}

QImage PictureReader::picture(const QByteArray &bytes, const QSize &fit)
{
    return PictureReader(bytes).read(fit);
}
