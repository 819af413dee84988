#include "widgets/picturereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QUrl>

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
    if (format.isEmpty() || !buffer->open(QIODevice::ReadOnly))
        return false;
    // The named format only: the reader guesses no other from the content.
    QImageReader reader(buffer, format.toLower());
    reader.setDecideFormatFromContent(false);
    m_size = reader.size();
    if (!m_size.isValid())
        return false;
    if (m_size.width() > kMaxSide || m_size.height() > kMaxSide) {
        m_status = TooLarge;
        return false;
    }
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
