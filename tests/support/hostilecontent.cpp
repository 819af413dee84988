#include "hostilecontent.h"

#include <QPair>
#include <QVector>
#include <QtEndian>

#include <sys/resource.h>

namespace {

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1A\n", 8);
}

// One RGB pixel: its header and its data.
QByteArray onePixelPng()
{
    const QByteArray header = bigEndian(1) + bigEndian(1) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return pngSignature() + chunk("IHDR", header)
        + chunk("IDAT", qCompress(QByteArray("\0\xff\0\0", 4)).mid(4));
}

QByteArray littleEndian16(int value)
{
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8);
}

// Codes written least significant bit first, as GIF packs them.
class GifCodes
{
public:
    void put(int code, int size)
    {
        m_buffer |= quint32(code) << m_bits;
        m_bits += size;
        while (m_bits >= 8) {
            m_bytes += char(m_buffer & 0xFF);
            m_buffer >>= 8;
            m_bits -= 8;
        }
    }
    // In sub-blocks of up to 255 bytes, the empty one last.
    QByteArray blocks()
    {
        if (m_bits > 0)
            m_bytes += char(m_buffer & 0xFF);
        QByteArray out;
        for (int i = 0; i < m_bytes.size(); i += 255) {
            const QByteArray block = m_bytes.mid(i, 255);
            out += char(block.size()) + block;
        }
        return out + '\0';
    }

private:
    QByteArray m_bytes;
    quint32 m_buffer = 0;
    int m_bits = 0;
};

// The LZW codes of pixels of colour 0 with a code size of 2, as an encoder
// writes them: the table holds the runs of 1 to known pixels (a run of k
// has the code clear + k), each code written the longest run that it can,
// and each adds the run one longer, until the table is full and cleared.
QByteArray oneColourCodes(qint64 pixels)
{
    const int clear = 4;
    GifCodes codes;
    int size = 3;
    int next = clear + 2;
    int known = 1;
    codes.put(clear, size);
    for (qint64 left = pixels; left > 0;) {
        const int run = int(qMin<qint64>(left, known));
        left -= run;
        codes.put(run == 1 ? 0 : clear + run, size);
        if (left == 0)
            break;
        if (next < 4096) {
            if (next == (1 << size))
                ++size;
            ++next;
            ++known;
        } else {
            codes.put(clear, size);
            size = 3;
            next = clear + 2;
            known = 1;
        }
    }
    codes.put(clear + 1, size);
    return codes.blocks();
}

QByteArray jpegSegment(uchar marker, const QByteArray &data)
{
    QByteArray length(2, '\0');
    qToBigEndian(quint16(data.size() + 2), length.data());
    return QByteArray(1, '\xFF') + char(marker) + length + data;
}

// Bits written most significant first, as JPEG packs them, a zero byte
// after every 0xFF; the last byte filled with ones.
QByteArray jpegBits(const QVector<QPair<quint32, int>> &codes)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    const auto flush = [&](bool last) {
        while (bits >= 8 || (last && bits > 0)) {
            if (bits < 8) {
                buffer = (buffer << (8 - bits)) | ((1u << (8 - bits)) - 1);
                bits = 8;
            }
            const char byte = char((buffer >> (bits - 8)) & 0xFF);
            out += byte;
            if (byte == '\xFF')
                out += '\0';
            bits -= 8;
            buffer &= (1u << bits) - 1;
        }
    };
    for (const auto &code : codes) {
        buffer = (buffer << code.second) | code.first;
        bits += code.second;
        flush(false);
    }
    flush(true);
    return out;
}

QString repeatedText(const QString &part, int times)
{
    QString text;
    text.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

} // namespace

QString HostileContent::nestedTables(int depth)
{
    QString html = QStringLiteral("<p>Shared words</p>");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("<table><tr><td>");
    return html + QStringLiteral("Deepest words");
}

QByteArray HostileContent::declaredPng(int width, int height)
{
    // 8 bits, RGBA, deflate, no filter, no interlace.
    const QByteArray header
        = bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // One compressed row of nothing: the rest of the picture is missing.
    const QByteArray data = qCompress(QByteArray(1 + 4 * 16, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", data)
        + chunk("IEND", QByteArray());
}

QByteArray HostileContent::svgNaming(const QString &path)
{
    return QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"20000\" height=\"20000\"><image width=\"100\" height=\"100\" "
        "xlink:href=\"file://%1\"/></svg>")
        .arg(path)
        .toUtf8();
}

QString HostileContent::pictureHtml(const QByteArray &bytes, const QByteArray &type)
{
    return QStringLiteral("<p>Shared words</p><p><img src=\"data:%1;base64,%2\"></p>")
        .arg(QString::fromLatin1(type), QString::fromLatin1(bytes.toBase64()));
}

QByteArray HostileContent::plainGif(int width, int height, quint32 colour)
{
    // A table of four colours, the first the picture's.
    const QByteArray colours
        = QByteArray(1, char(colour >> 16)) + char(colour >> 8) + char(colour) + QByteArray(9, '\0');
    return "GIF89a" + littleEndian16(width) + littleEndian16(height) + QByteArray("\x81\0\0", 3) + colours
        + ',' + littleEndian16(0) + littleEndian16(0) + littleEndian16(width) + littleEndian16(height) + '\0'
        + '\x02' + oneColourCodes(qint64(width) * height) + ';';
}

QByteArray HostileContent::gifScreen(int width, int height)
{
    return "GIF89a" + littleEndian16(width) + littleEndian16(height) + QByteArray("\x80\0\0", 3)
        + QByteArray("\0\0\0\xff\xff\xff", 6) + ',' + littleEndian16(0) + littleEndian16(0)
        + littleEndian16(1) + littleEndian16(1) + '\0' + QByteArray("\x02\x02\x44\x01\x00", 5) + ';';
}

QByteArray HostileContent::pngClaimingText(quint32 declared)
{
    QByteArray png = onePixelPng() + bigEndian(declared) + "zTXt" + QByteArray("Comment\0\0", 9)
        + qCompress(QByteArray(1000, 'x')).mid(4);
    return png + QByteArray(qMax(0, 274 - png.size()), '\0');
}

QByteArray HostileContent::pngInflatingText(int inflated)
{
    const QByteArray text = QByteArray("Comment\0\0", 9) + qCompress(QByteArray(inflated, 'x'), 9).mid(4);
    return onePixelPng() + chunk("zTXt", text) + chunk("IEND", QByteArray());
}

QByteArray HostileContent::scansJpeg(int side, int scans)
{
    QByteArray size(4, '\0');
    qToBigEndian(quint16(side), size.data());
    qToBigEndian(quint16(side), size.data() + 2);
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    // Progressive, 8 bits, one component.
    jpeg += jpegSegment(0xC2, '\x08' + size + QByteArray("\x01\x01\x11\x00", 4));
    // The DC table: one code ("0") for a difference of none. The AC table:
    // "0" for a run of 16,384 to 32,767 empty blocks (14 more bits), "10"
    // for a run of one.
    jpeg += jpegSegment(0xC4, QByteArray("\x00\x01", 2) + QByteArray(15, '\0') + '\0');
    jpeg += jpegSegment(
        0xC4, QByteArray("\x10\x01\x01", 3) + QByteArray(14, '\0') + QByteArray("\xE0\x00", 2));
    const qint64 blocks = qint64(side / 8) * (side / 8);
    QVector<QPair<quint32, int>> dc;
    for (qint64 i = 0; i < blocks; ++i)
        dc.append({ 0, 1 });
    jpeg += jpegSegment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + jpegBits(dc);
    QVector<QPair<quint32, int>> runs;
    for (qint64 left = blocks; left > 0;) {
        if (left >= 16384) {
            const qint64 run = qMin<qint64>(left, 32767);
            runs.append({ quint32(run - 16384), 15 });
            left -= run;
        } else {
            runs.append({ 2, 2 });
            --left;
        }
    }
    const QByteArray refinement
        = jpegSegment(0xDA, QByteArray("\x01\x01\x00\x01\x3F\x10", 6)) + jpegBits(runs);
    for (int i = 0; i < scans; ++i)
        jpeg += refinement;
    return jpeg + "\xFF\xD9";
}

QString HostileContent::spanningTable(int rows, int columns)
{
    return QStringLiteral("<p>Shared words</p><table>")
        + repeatedText(QStringLiteral("<tr><td colspan=\"%1\">x</td></tr>").arg(columns), rows)
        + QStringLiteral("</table>");
}

QString HostileContent::pictureAddressed(const QByteArray &bytes, const QByteArray &type, int ways)
{
    const QByteArray base64 = bytes.toBase64();
    QString html = QStringLiteral("<p>Shared words</p><p>");
    for (int way = 0; way < ways; ++way) {
        QByteArray broken;
        for (int i = 0; i < base64.size(); i += 60 + way)
            broken += base64.mid(i, 60 + way) + '\n';
        html += QStringLiteral("<img src=\"data:%1;base64,%2\">")
                    .arg(QString::fromLatin1(type), QString::fromLatin1(broken));
    }
    return html + QStringLiteral("</p>");
}

QString HostileContent::picturesInParagraph(const QByteArray &bytes, const QByteArray &type, int count)
{
    const QString picture = QStringLiteral("<img src=\"data:%1;base64,%2\">")
                                .arg(QString::fromLatin1(type), QString::fromLatin1(bytes.toBase64()));
    return QStringLiteral("<p>Shared words</p><p>") + repeatedText(picture, count) + QStringLiteral("</p>");
}

QString HostileContent::distinctGifs(int count, int side)
{
    QString html = QStringLiteral("<p>Shared words</p><p>");
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<img src=\"data:image/gif;base64,%1\">")
                    .arg(QString::fromLatin1(plainGif(side, side, 0x010101u * quint32(i)).toBase64()));
    return html + QStringLiteral("</p>");
}

qint64 HostileContent::peakMemoryMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) / 1024;
}
