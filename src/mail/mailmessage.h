#ifndef ORVI_MAIL_MAILMESSAGE_H
#define ORVI_MAIL_MAILMESSAGE_H

#include "mail/mailaddress.h"
#include "mail/mailids.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// One leaf part of a message: its place, MIME type, name and (when it was
// downloaded) its content with the transfer encoding undone.
class MailMessagePart
{
public:
    MailPartLocation location() const { return m_location; }
    void setLocation(const MailPartLocation &l) { m_location = l; }
    QByteArray contentType() const { return m_type + '/' + m_subType; }
    QByteArray type() const { return m_type; }
    QByteArray subType() const { return m_subType; }
    void setContentType(const QByteArray &type, const QByteArray &subType)
    {
        m_type = type.toLower();
        m_subType = subType.toLower();
    }
    QByteArray charset() const { return m_charset; }
    void setCharset(const QByteArray &c) { m_charset = c; }
    // The decoded name (RFC 2047 and RFC 2231 forms read); empty without one.
    QString filename() const { return m_filename; }
    void setFilename(const QString &name) { m_filename = name; }
    bool isAttachment() const { return m_attachment; }
    void setAttachment(bool on) { m_attachment = on; }
    QByteArray contentId() const { return m_contentId; }
    void setContentId(const QByteArray &id) { m_contentId = id; }
    // The subtypes of the multiparts that hold the part, outermost first
    // ("mixed", "alternative"); empty for the one part of a message.
    QList<QByteArray> containers() const { return m_containers; }
    void setContainers(const QList<QByteArray> &subtypes) { m_containers = subtypes; }
    // The size of the part on the server, in bytes.
    qint64 size() const { return m_size; }
    void setSize(qint64 size) { m_size = size; }
    bool partialContentAvailable() const { return m_hasContent; }
    QByteArray body() const { return m_body; }
    void setBody(const QByteArray &decoded)
    {
        m_body = decoded;
        m_hasContent = true;
    }
    void clearBody()
    {
        m_body.clear();
        m_hasContent = false;
    }
    // The text of a text part in its charset.
    QString text() const;

    QVariantMap toMap() const;
    static MailMessagePart fromMap(const MailMessageId &message, const QVariantMap &map);

private:
    MailPartLocation m_location;
    QByteArray m_type = "text";
    QByteArray m_subType = "plain";
    QByteArray m_charset;
    QString m_filename;
    bool m_attachment = false;
    QByteArray m_contentId;
    QList<QByteArray> m_containers;
    qint64 m_size = 0;
    bool m_hasContent = false;
    QByteArray m_body;
};

// A message of the store: its metadata and, as far as it was downloaded,
// its parts. MailMessage(id) reads it; MailStore::addMessage stores a new
// one (a composed message gets its transmission bytes then, once).
class MailMessage
{
public:
    enum Status : quint64 {
        Incoming = 1ull << 0,
        Outgoing = 1ull << 1,
        Sent = 1ull << 2,
        Replied = 1ull << 3,
        RepliedAll = 1ull << 4,
        Forwarded = 1ull << 5,
        ContentAvailable = 1ull << 6,
        Read = 1ull << 7,
        Removed = 1ull << 8,
        New = 1ull << 9,
        PartialContentAvailable = 1ull << 10,
        HasAttachments = 1ull << 11,
        Important = 1ull << 12,
        Draft = 1ull << 13,
        Outbox = 1ull << 14,
        Temporary = 1ull << 15,
        Trash = 1ull << 16,
        Junk = 1ull << 17,
        // In the outbox and handed to the SMTP server, not yet recorded as
        // sent (MailStore::beginSending).
        Sending = 1ull << 18,
    };
    enum ResponseType { NoResponse = 0, Reply = 1, ReplyToAll = 2, Forward = 3 };
    enum ContentType { NoContent = 0, UnknownContent, PlainTextContent, HtmlContent, MultipartContent };
    // The transmission form is the only encoding written here.
    enum EncodingFormat { TransmissionFormat = 0 };

    MailMessage() = default;
    explicit MailMessage(const MailMessageId &id);
    // A message read from its transmission bytes (as received).
    static MailMessage fromRfc2822(const QByteArray &raw);

    MailMessageId id() const { return m_id; }
    void setId(const MailMessageId &id);
    MailAccountId parentAccountId() const { return m_account; }
    void setParentAccountId(const MailAccountId &id) { m_account = id; }
    MailFolderId parentFolderId() const { return m_folder; }
    void setParentFolderId(const MailFolderId &id) { m_folder = id; }
    QString serverUid() const { return m_serverUid; }
    void setServerUid(const QString &uid) { m_serverUid = uid; }

    quint64 status() const { return m_status; }
    void setStatus(quint64 status) { m_status = status; }
    void setStatus(Status flag, bool on) { m_status = on ? (m_status | flag) : (m_status & ~quint64(flag)); }
    bool hasStatus(Status flag) const { return (m_status & flag) != 0; }

    QString subject() const { return m_subject; }
    void setSubject(const QString &s) { m_subject = s; }
    MailAddress from() const { return m_from; }
    void setFrom(const MailAddress &a) { m_from = a; }
    QList<MailAddress> to() const { return m_to; }
    void setTo(const QList<MailAddress> &l) { m_to = l; }
    QList<MailAddress> cc() const { return m_cc; }
    void setCc(const QList<MailAddress> &l) { m_cc = l; }
    // Blind copies travel only in the envelope, never in the bytes sent.
    QList<MailAddress> bcc() const { return m_bcc; }
    void setBcc(const QList<MailAddress> &l) { m_bcc = l; }
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &d) { m_date = d; }
    qint64 size() const { return m_size; }
    void setSize(qint64 s) { m_size = s; }
    QByteArray messageIdHeader() const { return m_messageIdHeader; }
    void setMessageIdHeader(const QByteArray &id) { m_messageIdHeader = id; }
    QByteArray inReplyTo() const { return m_inReplyTo; }
    void setInReplyTo(const QByteArray &id) { m_inReplyTo = id; }
    QList<QByteArray> references() const { return m_references; }
    void setReferences(const QList<QByteArray> &refs) { m_references = refs; }
    MailMessageId responseId() const { return m_responseId; }
    void setResponseId(const MailMessageId &id) { m_responseId = id; }
    ResponseType responseType() const { return m_responseType; }
    void setResponseType(ResponseType t) { m_responseType = t; }

    // Other header fields, in order (name, unfolded decoded value).
    QList<QPair<QByteArray, QString>> headerFields() const { return m_headers; }
    QString headerFieldText(const QByteArray &name) const;
    void setHeaderField(const QByteArray &name, const QString &value);
    void appendHeaderField(const QByteArray &name, const QString &value);
    void removeHeaderField(const QByteArray &name);

    // The parts; a message of one part has one.
    QList<MailMessagePart> parts() const { return m_parts; }
    void setParts(const QList<MailMessagePart> &parts);
    MailMessagePart partAt(const MailPartLocation &location) const;
    bool contains(const MailPartLocation &location) const;
    void setPartBody(const MailPartLocation &location, const QByteArray &decoded);
    QList<MailPartLocation> findAttachmentLocations() const;
    bool hasAttachments() const { return !findAttachmentLocations().isEmpty(); }
    ContentType content() const;
    // The first HTML and the first plain text of the body.
    QString plainText() const;
    QString htmlText() const;
    // The texts shown as the body, in their order: every text of a mixed
    // multipart that is no attachment, and of each multipart/alternative
    // the one alternative shown (its HTML where it has one with text).
    QList<MailMessagePart> bodyTexts() const;
    // Bytes of body text already downloaded.
    qint64 bodyLength() const;

    // Composing: the body and attachments of a new message. An attachment's
    // content type may carry the charset of a text ("; charset=utf-8").
    void setPlainTextBody(const QString &text);
    void setHtmlBody(const QString &html, const QString &plainAlternative = QString());
    void addAttachment(const QString &name, const QByteArray &contentType, const QByteArray &data);
    // A further text after the body (a newsletter's footer): its own
    // multipart/alternative part before the attachments.
    void addHtmlSection(const QString &html, const QString &plain);

    // The transmission bytes: the bytes received, or for a composed message
    // the bytes generated once when it was stored.
    QByteArray toRfc2822(EncodingFormat format = TransmissionFormat) const;
    QByteArray rawBytes() const { return m_raw; }
    void setRawBytes(const QByteArray &raw) { m_raw = raw; }
    bool isComplete() const;

private:
    friend class MailStore;
    friend class MailMime;
    MailMessageId m_id;
    MailAccountId m_account;
    MailFolderId m_folder;
    QString m_serverUid;
    quint64 m_status = 0;
    QString m_subject;
    MailAddress m_from;
    QList<MailAddress> m_to;
    QList<MailAddress> m_cc;
    QList<MailAddress> m_bcc;
    QDateTime m_date;
    qint64 m_size = 0;
    QByteArray m_messageIdHeader;
    QByteArray m_inReplyTo;
    QList<QByteArray> m_references;
    MailMessageId m_responseId;
    ResponseType m_responseType = NoResponse;
    QList<QPair<QByteArray, QString>> m_headers;
    QList<MailMessagePart> m_parts;
    QByteArray m_raw;
};

Q_DECLARE_METATYPE(MailMessagePart)

#endif
