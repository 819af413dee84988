#include "widgets/mtextedit.h"

#include "widgets/safetextdocument.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

#include <cstdlib>

MTextEdit::MTextEdit(QWidget *parent) : QTextEdit(parent)
{
    // The text is often someone else's: what it names on the disk is never
    // read. Pictures of the text itself are data: URLs, which it shows.
    setDocument(new SafeTextDocument(this));
}

QMimeData *MTextEdit::createMimeDataFromSelection() const
{
    return QTextEdit::createMimeDataFromSelection();
}

bool MTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void MTextEdit::insertFromMimeData(const QMimeData *source)
{
    static const QStringList known = {
        QStringLiteral("image/bmp"),
        QStringLiteral("image/jpeg"),
        QStringLiteral("image/jpg"),
        QStringLiteral("image/gif"),
        QStringLiteral("image/png"),
        QStringLiteral("image/pbm"),
        QStringLiteral("image/pgm"),
        QStringLiteral("image/ppm"),
        QStringLiteral("image/tiff"),
        QStringLiteral("image/xbm"),
        QStringLiteral("image/xpm"),
    };
    if (source->hasImage()) {
        const QStringList formats = source->formats();
        for (const QString &format : formats) {
            if (known.contains(format)) {
                // Whatever type the source offered, the picture is kept as a
                // JPEG: screenshots would otherwise bloat the descriptions.
                embedImage(qvariant_cast<QImage>(source->imageData()), QStringLiteral("JPG"));
                return;
            }
        }
    }
    QTextEdit::insertFromMimeData(source);
}

QString MTextEdit::dataUrl(const QByteArray &encoded, const QString &format)
{
    const QByteArray base64 = encoded.toBase64();
    QByteArray wrapped;
    wrapped.reserve(base64.size() + base64.size() / 80 + 1);
    for (int i = 0; i < base64.size(); i += 80) {
        wrapped += base64.mid(i, 80);
        if (i + 80 <= base64.size())
            wrapped += '\n';
    }
    return QStringLiteral("data:image/%1;base64,%2")
        .arg(QStringLiteral("%1.%2").arg(std::rand()).arg(format), QString::fromLatin1(wrapped));
}

void MTextEdit::embedImage(const QImage &image, const QString &format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format.toLatin1());
    // A format the writer does not know leaves the data part empty; the
    // image is inserted all the same, as the name says what was meant.
    writer.write(image);
    buffer.close();

    QTextImageFormat imageFormat;
    imageFormat.setName(dataUrl(bytes, format));
    imageFormat.setWidth(image.width());
    imageFormat.setHeight(image.height());
    // The document shows the picture from its resources; the name alone is
    // what the HTML keeps.
    document()->addResource(QTextDocument::ImageResource, QUrl(imageFormat.name()), image);
    textCursor().insertImage(imageFormat);
}
