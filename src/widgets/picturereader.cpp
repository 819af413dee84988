#include "widgets/picturereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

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

QImage PictureReader::read(const QSize &fit)
{
    m_status = NoPicture;
    m_size = QSize();
    const QByteArray format = formatOf(m_bytes);
    if (format.isEmpty())
        return QImage();
    QBuffer buffer(&m_bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    // The named format only: the reader guesses no other from the content.
    QImageReader reader(&buffer, format.toLower());
    reader.setDecideFormatFromContent(false);
    m_size = reader.size();
    if (!m_size.isValid())
        return QImage();
    if (m_size.width() > kMaxSide || m_size.height() > kMaxSide) {
        m_status = TooLarge;
        return QImage();
    }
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
