#ifndef ORVI_TESTS_SUPPORT_HOSTILECONTENT_H
#define ORVI_TESTS_SUPPORT_HOSTILECONTENT_H

#include <QByteArray>
#include <QString>

// The smallest shared content that costs a careless view unbounded time or
// memory, built here: tables nested within tables, a PNG whose header
// declares 16,000 x 16,000 pixels (a gigabyte once decoded; its picture
// data is a few bytes), and an SVG that names a local file; and content
// that a bound counting what the input writes lets through, as Qt builds
// more of it: a table whose spans make a grid of millions of places, one
// large picture at many addresses, a GIF whose canvas is larger than its
// frame, a PNG chunk that claims more bytes than follow it, a JPEG of a
// thousand scans.
namespace HostileContent {

// depth tables, each in the only cell of the one above, the words
// "Deepest words" in the last one, after a paragraph "Shared words".
QString nestedTables(int depth);
// A PNG of width x height RGBA pixels as far as its header says.
QByteArray declaredPng(int width, int height);
// An SVG of 20,000 x 20,000 pixels whose image names path.
QByteArray svgNaming(const QString &path);
// HTML that shows bytes as a picture (a data: URL), after a paragraph
// "Shared words".
QString pictureHtml(const QByteArray &bytes, const QByteArray &type);
// A GIF of width x height pixels of one colour (colour, an RGB value:
// pictures of different colours differ in their bytes). 4096 x 4096 take
// about 14 kB.
QByteArray plainGif(int width, int height, quint32 colour = 0x3366CC);
// A GIF whose logical screen is width x height pixels, holding a frame of
// one pixel (35 bytes).
QByteArray gifScreen(int width, int height);
// A PNG of one pixel followed by a text chunk that claims declared bytes
// and holds a few (274 bytes).
QByteArray pngClaimingText(quint32 declared);
// A PNG of one pixel with a compressed text chunk that inflates to
// inflated bytes.
QByteArray pngInflatingText(int inflated);
// A progressive grey JPEG of side x side pixels with scans empty
// refinement scans, each of which passes over every pixel (14 kB for
// 1,000 scans at 2048).
QByteArray scansJpeg(int side, int scans);

// A table of rows rows of one cell each that spans columns columns.
QString spanningTable(int rows, int columns);
// After a paragraph "Shared words", one paragraph of the picture as a data:
// URL of the given type at ways addresses that differ in their spelling
// alone (where the base64 text breaks its lines).
QString pictureAddressed(const QByteArray &bytes, const QByteArray &type, int ways);
// After a paragraph "Shared words", one paragraph of count copies of a
// picture.
QString picturesInParagraph(const QByteArray &bytes, const QByteArray &type, int count);
// After a paragraph "Shared words", one paragraph of count GIFs of
// side x side pixels, each of a grey of its own (count at most 256).
QString distinctGifs(int count, int side);

// The largest resident size this process had so far, in MB.
qint64 peakMemoryMb();

} // namespace HostileContent

#endif
