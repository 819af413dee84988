#ifndef ORVI_WIDGETS_PICTUREREADER_H
#define ORVI_WIDGETS_PICTUREREADER_H

#include <QByteArray>
#include <QImage>
#include <QSize>

class QBuffer;
class QUrl;

// The one reader of pictures that others sent: a photo attachment, a
// picture inside a description or a mail, a vCard's photo. It reads PNG,
// JPEG and GIF only, told by their first bytes (an SVG could name a local
// file and declare any size), reads the dimensions from the header before
// it decodes anything, refuses a picture larger than kMaxSide in either
// direction (a small PNG can declare 16,000 x 16,000 pixels, a gigabyte
// once decoded), and scales it while reading to what the view shows.
class PictureReader
{
public:
    enum Status { Read, NoPicture, TooLarge };

    static constexpr int kMaxSide = 4096;

    explicit PictureReader(const QByteArray &bytes);

    // The picture, scaled down to fit within fit (keeping its aspect ratio)
    // when fit is valid and the picture is larger; null unless Read.
    QImage read(const QSize &fit = QSize());
    // The format of a picture within the bounds, from its header alone
    // (nothing is decoded); empty for none or a refused one, as status()
    // then says. For a viewer that decodes the picture itself.
    QByteArray check();
    // After read() or check(): whether the picture was read (or may be), is
    // none or was refused.
    Status status() const { return m_status; }
    // The size the picture declares; invalid when it is none.
    QSize declaredSize() const { return m_size; }
    // What a view shows instead of a refused picture; empty unless TooLarge.
    QString refusal() const;

    // A picture of bytes, as read() gives it.
    static QImage picture(const QByteArray &bytes, const QSize &fit = QSize());
    // "PNG", "JPEG" or "GIF" from the first bytes; empty for anything else.
    static QByteArray formatOf(const QByteArray &bytes);
    // The bytes of a "data:" URL ("data:<type>[;base64],<data>").
    static QByteArray dataUrlBytes(const QUrl &url);

private:
    // Reads the header from buffer (opened here on the bytes): true when
    // the picture is within the bounds.
    bool open(QBuffer *buffer);

    QByteArray m_bytes;
    QSize m_size;
    Status m_status = NoPicture;
};

#endif
