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
// file and declare any size), and scales a picture while reading it to
// what the view shows.
//
// Before anything decodes them it walks the bytes' own structure and counts
// what a decoder would build from them, since the sizes that a header
// declares are walked around by another spelling: the canvas of a GIF (its
// logical screen, which the decoder allocates whatever its frames say), the
// chunks of a PNG (none may claim more bytes than follow it; libpng
// allocates what a chunk claims) and the text that its compressed chunks
// inflate to, and the scans of a JPEG (a progressive one passes over all
// its pixels once per scan and component). A picture larger than kMaxSide
// in either direction, or whose scans pass over more than kMaxPasses times
// the pixels of the largest picture, is refused; a PNG whose chunks claim
// more than there is, or whose text inflates past kMaxInflated, is none.
//
// Its promise, for any bytes: check() takes time linear in the bytes and a
// few kB of memory; read() allocates the bytes once more and the decoded
// picture (at most kMaxSide² pixels of 32 bits, decodedBytes()), and its
// decode passes over that picture at most kMaxPasses times.
class PictureReader
{
public:
    enum Status { Read, NoPicture, TooLarge };

    static constexpr int kMaxSide = 4096;
    // Scans of a JPEG over its pixels, counted per component, that a decode
    // of the largest picture may cost; smaller pictures may have more.
    static constexpr int kMaxPasses = 32;
    // Scans of a JPEG of any size: each costs its start, however small.
    static constexpr int kMaxScans = 100;
    // Bytes that the compressed text and colour profile of a PNG inflate
    // to, together.
    static constexpr int kMaxInflated = 1024 * 1024;
    // Bytes that the decoded pictures of one text (a description, a mail)
    // take together.
    static constexpr qint64 kTextPictureBytes = qint64(64) * 1024 * 1024;

    explicit PictureReader(const QByteArray &bytes);

    // The picture, scaled down to fit within fit (keeping its aspect ratio)
    // when fit is valid and the picture is larger; null unless Read.
    QImage read(const QSize &fit = QSize());
    // The format of a picture within the bounds, from its structure alone
    // (nothing is decoded); empty for none or a refused one, as status()
    // then says. For a viewer that decodes the picture itself.
    QByteArray check();
    // After read() or check(): whether the picture was read (or may be), is
    // none or was refused.
    Status status() const { return m_status; }
    // The size of what a decoder builds (for a GIF its logical screen);
    // invalid when it is none.
    QSize declaredSize() const { return m_size; }
    // The bytes of the decoded picture at its declared size, 32 bits a
    // pixel; 0 when it is none.
    qint64 decodedBytes() const;
    // What a view shows instead of a refused picture; empty unless TooLarge.
    QString refusal() const;

    // A picture of bytes, as read() gives it.
    static QImage picture(const QByteArray &bytes, const QSize &fit = QSize());
    // "PNG", "JPEG" or "GIF" from the first bytes; empty for anything else.
    static QByteArray formatOf(const QByteArray &bytes);
    // The bytes of a "data:" URL ("data:<type>[;base64],<data>").
    static QByteArray dataUrlBytes(const QUrl &url);

private:
    // Walks the structure and reads the header from buffer (opened here on
    // the bytes): true when the picture is within the bounds.
    bool open(QBuffer *buffer);

    QByteArray m_bytes;
    QSize m_size;
    Status m_status = NoPicture;
};

#endif
