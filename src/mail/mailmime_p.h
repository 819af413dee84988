#ifndef ORVI_MAIL_MAILMIME_P_H
#define ORVI_MAIL_MAILMIME_P_H

// VMime helpers shared by the parser and the server's workers.

#include "mail/mailmessage.h"

#include <vmime/vmime.hpp>
#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>

#include <QString>

namespace MailMimePrivate {

QString text(const vmime::text &t);
QString fromStd(const std::string &s);
std::string toStd(const QString &s);
// Name, type, charset and attachment state of a part from its header.
void describePart(const vmime::header &header, const vmime::mediaType &type, MailMessagePart &part);
// The body of a part, transfer encoding undone.
QByteArray decodedBody(const vmime::body &body);
// Envelope fields of a message from its header.
void readHeader(const vmime::header &header, MailMessage &message);

} // namespace MailMimePrivate

#endif
