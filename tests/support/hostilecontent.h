#ifndef ORVI_TESTS_SUPPORT_HOSTILECONTENT_H
#define ORVI_TESTS_SUPPORT_HOSTILECONTENT_H

#include <QByteArray>
#include <QString>

// The smallest shared content that costs a careless view unbounded time or
// memory, built here: tables nested within tables, a PNG whose header
// declares 16,000 x 16,000 pixels (a gigabyte once decoded; its picture
// data is a few bytes), and an SVG that names a local file.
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
// The largest resident size this process had so far, in MB.
qint64 peakMemoryMb();

} // namespace HostileContent

#endif
