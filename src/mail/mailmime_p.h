#ifndef ORVI_MAIL_MAILMIME_P_H
#define ORVI_MAIL_MAILMIME_P_H

// VMime helpers shared by the parser, the builder and the server's workers.

#include "mail/mailmessage.h"

#include <QSet>
#include <QString>

#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/vmime.hpp>

namespace MailMimePrivate {

QString text(const vmime::text &t);
// The charset every text goes to VMime in.
const vmime::charset &utf8();
bool isUtf8(const QByteArray &bytes);
// Characters of a MIME token (RFC 2045).
bool isToken(const QByteArray &text);
// Reads an RFC 5322 address list (groups and the obsolete forms too) as it
// is written: a bare name stays a bare name and "<>" an empty address; no
// host is ever added. A comment stands for the name of an address without
// one ("john@x.org (John)").
QList<MailAddress> readAddressList(const QByteArray &value);
QString fromStd(const std::string &s);
std::string toStd(const QString &s);
// Name, type, charset and attachment state of a part from its header.
// bodyTexts holds the kinds ("plain" or "html") of the body texts met
// before it in the message, and gets the part's when it is one.
void describePart(const vmime::header &header, const vmime::mediaType &type, MailMessagePart &part,
    QSet<QByteArray> &bodyTexts);
// Marks as attachments the parts that are neither shown as body text
// (MailMessage::bodyTexts), nor referred to ("cid:") by the HTML shown, nor
// a plain or HTML alternative of the text shown: only such references make
// a part an inline image.
void listUnshownParts(MailMessage &message);
// The name of a message sent as a part (message/rfc822): its subject and
// ".eml"; message may be only the start of it.
QString embeddedMessageName(const QByteArray &message);
// The body of a part, transfer encoding undone.
QByteArray decodedBody(const vmime::body &body);
// Envelope fields of a message from its header; buffer holds the bytes it
// was parsed from, where its addresses are read as written (empty: as
// VMime read them).
void readHeader(const vmime::header &header, const std::string &buffer, MailMessage &message);

// The length of the start of a header (its bytes up to the empty line)
// that VMime may read: the fields within MailMime::maxHeaderFields and
// maxHeaderBytes, header.size() when all are (mailmime_bounds.cpp).
int boundedHeaderLength(const QByteArray &header);
// The body of a received message (from the empty line after header) as
// VMime may read it: parts nested deeper than MailMime::maxDepth, the parts
// after the MailMime::maxParts-th, multiparts whose boundary is not read
// here and parts whose header goes past the header bounds become text
// parts holding their bytes as written (mailmime_bounds.cpp); one linear
// scan that finds the parts by VMime's own rules. A message that is such a
// multipart itself gets a header that makes it text; one whose header goes
// past the bounds keeps the fields within them and becomes its text after
// a note.
QByteArray boundedStructure(QByteArray &header, const QByteArray &body);

} // namespace MailMimePrivate

#endif
