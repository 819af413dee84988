#ifndef ORVI_MAIL_MAILMIME_P_H
#define ORVI_MAIL_MAILMIME_P_H

// VMime helpers shared by the parser and the server's workers.

#include "mail/mailmessage.h"

#include <vmime/vmime.hpp>
#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>

#include <QSet>
#include <QString>

namespace MailMimePrivate {

QString text(const vmime::text &t);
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

} // namespace MailMimePrivate

#endif
