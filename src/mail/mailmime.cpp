#include "mail/mailmime.h"

#include "mail/mailmessage.h"
#include "mail/mailmime_p.h"

#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>

#include <QLoggingCategory>
#include <QMutex>

#include <sstream>

Q_LOGGING_CATEGORY(lcMail, "orvi.mailclient")

namespace {

const vmime::charset &utf8()
{
    static const vmime::charset c(vmime::charsets::UTF_8);
    return c;
}

MailAddress addressOf(const vmime::mailbox &box)
{
    return MailAddress(
        MailMimePrivate::text(box.getName()), MailMimePrivate::fromStd(box.getEmail().toString()));
}

QList<MailAddress> addressesOf(const vmime::header &header, const char *field)
{
    QList<MailAddress> result;
    auto f = header.findField(field);
    if (!f)
        return result;
    auto list = vmime::dynamicCast<const vmime::addressList>(f->getValue());
    if (!list)
        return result;
    auto boxes = list->toMailboxList();
    for (size_t i = 0; i < boxes->getMailboxCount(); ++i)
        result.append(addressOf(*boxes->getMailboxAt(i)));
    return result;
}

QByteArray idOf(const vmime::messageId &id)
{
    return QByteArray::fromStdString(id.getId());
}

void walk(
    const vmime::bodyPart &part, const QString &path, const MailMessageId &id, QList<MailMessagePart> &parts)
{
    vmime::mediaType type(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN);
    if (auto ct = part.getHeader()->findField(vmime::fields::CONTENT_TYPE)) {
        if (auto mt = vmime::dynamicCast<const vmime::mediaType>(ct->getValue()))
            type = *mt;
    }
    const auto body = part.getBody();
    if (type.getType() == vmime::mediaTypes::MULTIPART && body->getPartCount() > 0) {
        for (size_t i = 0; i < body->getPartCount(); ++i) {
            const QString child
                = path.isEmpty() ? QString::number(i + 1) : path + QLatin1Char('.') + QString::number(i + 1);
            walk(*body->getPartAt(i), child, id, parts);
        }
        return;
    }
    MailMessagePart leaf;
    leaf.setLocation(MailPartLocation(id, path.isEmpty() ? QStringLiteral("1") : path));
    MailMimePrivate::describePart(*part.getHeader(), type, leaf);
    const QByteArray decoded = MailMimePrivate::decodedBody(*body);
    if (leaf.size() <= 0)
        leaf.setSize(decoded.size());
    leaf.setBody(decoded);
    parts.append(leaf);
}

} // namespace

namespace MailMimePrivate {

QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::string toStd(const QString &s)
{
    return s.toUtf8().toStdString();
}

QString text(const vmime::text &t)
{
    try {
        return fromStd(t.getConvertedText(utf8()));
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "text conversion:" << e.what();
        return fromStd(t.getWholeBuffer());
    }
}

void describePart(const vmime::header &header, const vmime::mediaType &type, MailMessagePart &part)
{
    part.setContentType(
        QByteArray::fromStdString(type.getType()), QByteArray::fromStdString(type.getSubType()));
    QString name;
    if (auto ct = header.findField<vmime::contentTypeField>(vmime::fields::CONTENT_TYPE)) {
        try {
            if (ct->hasCharset())
                part.setCharset(QByteArray::fromStdString(ct->getCharset().getName()));
            if (auto p = ct->findParameter("name"))
                name = fromStd(p->getValue().getConvertedText(utf8()));
        } catch (const vmime::exception &e) {
            qCDebug(lcMail) << "content type:" << e.what();
        }
    }
    bool attachment = false;
    if (auto cd = header.findField<vmime::contentDispositionField>(vmime::fields::CONTENT_DISPOSITION)) {
        try {
            if (auto disp = vmime::dynamicCast<const vmime::contentDisposition>(cd->getValue()))
                attachment = QByteArray::fromStdString(disp->getName()).toLower() == "attachment";
            if (cd->hasFilename())
                name = fromStd(cd->getFilename().getConvertedText(utf8()));
            if (cd->hasParameter("size"))
                part.setSize(QByteArray::fromStdString(cd->getSize()).toLongLong());
        } catch (const vmime::exception &e) {
            qCDebug(lcMail) << "content disposition:" << e.what();
        }
    }
    if (auto cid = header.findField(vmime::fields::CONTENT_ID)) {
        if (auto id = vmime::dynamicCast<const vmime::messageId>(cid->getValue()))
            part.setContentId(idOf(*id));
    }
    part.setFilename(name);
    // A named part, or one that is neither text nor shown inline, is an
    // attachment; an inline image referenced by Content-ID is not.
    const bool text = part.type() == "text" && name.isEmpty();
    part.setAttachment(attachment || (!text && part.contentId().isEmpty())
        || (!name.isEmpty() && part.contentId().isEmpty()));
}

QByteArray decodedBody(const vmime::body &body)
{
    std::string out;
    vmime::utility::outputStreamStringAdapter os(out);
    try {
        body.getContents()->extract(os);
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "decoding:" << e.what();
    }
    os.flush();
    return QByteArray::fromStdString(out);
}

void readHeader(const vmime::header &header, MailMessage &message)
{
    if (auto f = header.findField(vmime::fields::SUBJECT)) {
        if (auto t = vmime::dynamicCast<const vmime::text>(f->getValue()))
            message.setSubject(text(*t));
    }
    if (auto f = header.findField(vmime::fields::FROM)) {
        if (auto box = vmime::dynamicCast<const vmime::mailbox>(f->getValue()))
            message.setFrom(addressOf(*box));
    }
    message.setTo(addressesOf(header, vmime::fields::TO));
    message.setCc(addressesOf(header, vmime::fields::CC));
    if (auto f = header.findField(vmime::fields::DATE)) {
        if (auto d = vmime::dynamicCast<const vmime::datetime>(f->getValue())) {
            const QDateTime dt(QDate(d->getYear(), d->getMonth(), d->getDay()),
                QTime(d->getHour(), d->getMinute(), d->getSecond()), Qt::OffsetFromUTC, d->getZone() * 60);
            if (dt.isValid())
                message.setDate(dt);
        }
    }
    if (auto f = header.findField(vmime::fields::MESSAGE_ID)) {
        if (auto id = vmime::dynamicCast<const vmime::messageId>(f->getValue()))
            message.setMessageIdHeader(idOf(*id));
    }
    if (auto f = header.findField(vmime::fields::IN_REPLY_TO)) {
        if (auto seq = vmime::dynamicCast<const vmime::messageIdSequence>(f->getValue())) {
            if (seq->getMessageIdCount() > 0)
                message.setInReplyTo(idOf(*seq->getMessageIdAt(0)));
        }
    }
    if (auto f = header.findField(vmime::fields::REFERENCES)) {
        if (auto seq = vmime::dynamicCast<const vmime::messageIdSequence>(f->getValue())) {
            QList<QByteArray> refs;
            for (size_t i = 0; i < seq->getMessageIdCount(); ++i)
                refs.append(idOf(*seq->getMessageIdAt(i)));
            message.setReferences(refs);
        }
    }
    static const QList<QByteArray> known
        = { "subject", "from", "to", "cc", "date", "message-id", "in-reply-to", "references" };
    for (const auto &field : header.getFieldList()) {
        const QByteArray name = QByteArray::fromStdString(field->getName());
        if (known.contains(name.toLower()))
            continue;
        QString value;
        if (auto t = vmime::dynamicCast<const vmime::text>(field->getValue()))
            value = text(*t);
        else
            value = fromStd(field->getValue()->generate());
        message.appendHeaderField(name, value.simplified());
    }
}

} // namespace MailMimePrivate

void MailMime::initialize()
{
    static QMutex lock;
    static bool done = false;
    QMutexLocker locker(&lock);
    if (!done) {
        vmime::platform::setHandler<vmime::platforms::posix::posixHandler>();
        done = true;
    }
}

void MailMime::parse(const QByteArray &raw, MailMessage &message)
{
    initialize();
    message.m_raw = raw;
    message.m_parts.clear();
    try {
        vmime::message parsed;
        parsed.parse(raw.toStdString());
        MailMimePrivate::readHeader(*parsed.getHeader(), message);
        QList<MailMessagePart> parts;
        walk(parsed, QString(), message.id(), parts);
        message.m_parts = parts;
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "parse:" << e.what();
    }
    if (message.m_size <= 0)
        message.m_size = raw.size();
}

void MailMime::parseHeader(const QByteArray &header, MailMessage &message)
{
    initialize();
    try {
        vmime::header parsed;
        parsed.parse(header.toStdString());
        MailMimePrivate::readHeader(parsed, message);
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "header:" << e.what();
    }
}

QString MailMime::decodeWord(const QByteArray &encoded)
{
    initialize();
    try {
        vmime::text t;
        t.parse(encoded.toStdString());
        return MailMimePrivate::text(t);
    } catch (const vmime::exception &) {
        return QString::fromUtf8(encoded);
    }
}

namespace {

// A text of its own (plain and HTML) inside a multipart/mixed message,
// placed by the builder where its attachments go.
class AlternativeSection : public vmime::attachment
{
public:
    AlternativeSection(const std::string &plain, const std::string &html) : m_plain(plain), m_html(html) { }
    const vmime::mediaType getType() const override { return vmime::mediaType("multipart", "alternative"); }
    const vmime::text getDescription() const override { return vmime::text(); }
    const vmime::word getName() const override { return vmime::word(); }
    const vmime::shared_ptr<const vmime::contentHandler> getData() const override
    {
        return vmime::make_shared<vmime::emptyContentHandler>();
    }
    const vmime::encoding getEncoding() const override { return vmime::encoding(vmime::encodingTypes::SEVEN_BIT); }
    vmime::shared_ptr<const vmime::object> getPart() const override { return nullptr; }
    vmime::shared_ptr<const vmime::header> getHeader() const override { return nullptr; }

protected:
    void generateIn(vmime::shared_ptr<vmime::bodyPart> parent) const override
    {
        auto part = vmime::make_shared<vmime::bodyPart>();
        parent->getBody()->appendPart(part);
        part->getHeader()->ContentType()->setValue(vmime::mediaType("multipart", "alternative"));
        for (const auto &t : { std::make_pair(std::string("plain"), m_plain), std::make_pair(std::string("html"), m_html) }) {
            auto sub = vmime::make_shared<vmime::bodyPart>();
            part->getBody()->appendPart(sub);
            auto type = vmime::dynamicCast<vmime::contentTypeField>(sub->getHeader()->ContentType());
            type->setValue(vmime::mediaType("text", t.first));
            type->setCharset(vmime::charset("utf-8"));
            sub->getHeader()->ContentTransferEncoding()->setValue(
                vmime::encoding(vmime::encodingTypes::QUOTED_PRINTABLE));
            sub->getBody()->setContents(vmime::make_shared<vmime::stringContentHandler>(t.second));
        }
    }

private:
    std::string m_plain;
    std::string m_html;
};

} // namespace

QByteArray MailMime::build(const MailMessage &message)
{
    using namespace MailMimePrivate;
    initialize();
    try {
        vmime::messageBuilder mb;
        const MailAddress from = message.from();
        mb.setExpeditor(vmime::mailbox(
            vmime::text(toStd(from.name()), utf8()), vmime::emailAddress(toStd(from.address()))));
        for (const MailAddress &a : message.to())
            mb.getRecipients().appendAddress(vmime::make_shared<vmime::mailbox>(
                vmime::text(toStd(a.name()), utf8()), vmime::emailAddress(toStd(a.address()))));
        for (const MailAddress &a : message.cc())
            mb.getCopyRecipients().appendAddress(vmime::make_shared<vmime::mailbox>(
                vmime::text(toStd(a.name()), utf8()), vmime::emailAddress(toStd(a.address()))));
        mb.setSubject(vmime::text(toStd(message.subject()), utf8()));

        const QString html = message.htmlText();
        const QString plain = message.plainText();
        if (!html.isEmpty()) {
            mb.constructTextPart(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML));
            auto part = vmime::dynamicCast<vmime::htmlTextPart>(mb.getTextPart());
            part->setCharset(utf8());
            part->setText(vmime::make_shared<vmime::stringContentHandler>(toStd(html)));
            part->setPlainText(vmime::make_shared<vmime::stringContentHandler>(toStd(plain)));
        } else {
            auto part = vmime::dynamicCast<vmime::plainTextPart>(mb.getTextPart());
            part->setCharset(utf8());
            part->setText(vmime::make_shared<vmime::stringContentHandler>(toStd(plain)));
        }
        // Texts after the first plain and HTML pair are sections of their
        // own, in pairs.
        QList<MailMessagePart> texts;
        for (const MailMessagePart &p : message.parts()) {
            if (!p.isAttachment() && p.type() == "text")
                texts.append(p);
        }
        bool seenPlain = false;
        bool seenHtml = false;
        QList<MailMessagePart> sections;
        for (const MailMessagePart &p : texts) {
            bool &seen = p.subType() == "html" ? seenHtml : seenPlain;
            if (!seen)
                seen = true;
            else
                sections.append(p);
        }
        for (int i = 0; i + 1 < sections.size(); i += 2)
            mb.appendAttachment(vmime::make_shared<AlternativeSection>(
                toStd(sections.at(i).text()), toStd(sections.at(i + 1).text())));
        for (const MailMessagePart &p : message.parts()) {
            if (!p.isAttachment())
                continue;
            // A message travels as it is; everything else in Base64.
            const bool message822 = p.contentType() == "message/rfc822";
            auto att = vmime::make_shared<vmime::defaultAttachment>(
                vmime::make_shared<vmime::stringContentHandler>(p.body().toStdString()),
                vmime::encoding(message822 ? vmime::encodingTypes::EIGHT_BIT : vmime::encodingTypes::BASE64),
                vmime::mediaType(p.contentType().toStdString()), vmime::text(),
                vmime::word(toStd(p.filename()), utf8()));
            mb.appendAttachment(att);
        }
        auto built = mb.construct();
        auto header = built->getHeader();
        const QDateTime date = message.date().isValid() ? message.date() : QDateTime::currentDateTime();
        const int offset = date.offsetFromUtc() / 60;
        const QDateTime local = date.toOffsetFromUtc(date.offsetFromUtc());
        header->Date()->setValue(vmime::datetime(local.date().year(), local.date().month(),
            local.date().day(), local.time().hour(), local.time().minute(), local.time().second(), offset));
        if (!message.messageIdHeader().isEmpty())
            header->MessageId()->setValue(vmime::messageId(message.messageIdHeader().toStdString()));
        else
            header->MessageId()->setValue(vmime::messageId::generateId());
        if (!message.inReplyTo().isEmpty()) {
            auto f = vmime::headerFieldFactory::getInstance()->create(
                vmime::fields::IN_REPLY_TO, "<" + message.inReplyTo().toStdString() + ">");
            header->appendField(f);
        }
        if (!message.references().isEmpty()) {
            std::string refs;
            for (const QByteArray &r : message.references())
                refs += (refs.empty() ? "<" : " <") + r.toStdString() + ">";
            header->appendField(
                vmime::headerFieldFactory::getInstance()->create(vmime::fields::REFERENCES, refs));
        }
        for (const auto &field : message.headerFields()) {
            const std::string name = field.first.toStdString();
            if (header->hasField(name))
                header->removeAllFields(name);
            auto f = vmime::headerFieldFactory::getInstance()->create(name);
            // Fields of another value type (an address of
            // "Disposition-Notification-To") take the value as written.
            if (vmime::dynamicCast<vmime::text>(f->getValue()))
                f->setValue(vmime::make_shared<vmime::text>(toStd(field.second), utf8()));
            else
                f->getValue()->parse(toStd(field.second));
            header->appendField(f);
        }
        std::ostringstream oss;
        vmime::utility::outputStreamAdapter out(oss);
        built->generate(out);
        return QByteArray::fromStdString(oss.str());
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "build:" << e.what();
        return QByteArray();
    }
}

QString MailMime::headerSafe(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text)
        clean.append(c.category() == QChar::Other_Control ? QLatin1Char(' ') : c);
    return clean;
}
