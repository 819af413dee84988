#include "hostilecontent.h"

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

qint64 HostileContent::peakMemoryMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) / 1024;
}
