#ifndef ORVI_TESTS_MIMEREADER_H
#define ORVI_TESTS_MIMEREADER_H

#include <QByteArray>
#include <QVariantMap>

// A message as Python's MIME parser reads it (mimeinfo.py): "headers" maps
// each lower-case field name to its decoded values, "body" is the tree of
// parts ({"type", "encoding", "fields", "parts"} or {"type", "encoding",
// "fields", "filename", "charset", "data" (decoded bytes)}, "fields" the
// part's header fields as written), "text" the body text a reader shows
// and "attachments" its attachments ({"type", "filename"}, and "subject"
// for a message sent as a part).
namespace MimeReader {
QVariantMap read(const QByteArray &message);
// The first decoded value of a header field; empty without one.
QString header(const QVariantMap &read, const QString &name);
// The content types of a part tree as "multipart/mixed[multipart/alternative[text/plain,text/html],...]".
QString shape(const QVariantMap &part);
// The leaf parts in order.
QVariantList leaves(const QVariantMap &part);
// The header fields of the message and of all its parts ("name: value")
// that hold a control character besides the line breaks that fold them,
// and any field named Bcc.
QStringList unsafeFields(const QVariantMap &read);
// The line ends in bytes that are no CRLF (a bare LF or CR).
int bareLineEnds(const QByteArray &bytes);
} // namespace MimeReader

#endif
