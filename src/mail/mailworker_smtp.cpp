#include "mail/mailaddress.h"
#include "mail/mailmime.h"
#include "mail/mailmime_p.h"
#include "mail/mailworker_p.h"

#include <QStringList>

#include <exception>

using namespace MailMimePrivate;
using namespace MailWorkerPrivate;

namespace {

// The envelope's address of an address in its ASCII form
// (MailAddress::asciiAddress()): its two parts as they are, never read again
// from the text, so that the envelope names exactly the address that the
// header shows.
vmime::shared_ptr<vmime::mailbox> envelopeOf(const QString &spec)
{
    const int at = spec.lastIndexOf(QLatin1Char('@'));
    return vmime::make_shared<vmime::mailbox>(vmime::emailAddress(
        vmime::word(toStd(spec.left(at)), utf8()), vmime::word(toStd(spec.mid(at + 1)), utf8())));
}

} // namespace

void MailWorker::Private::transmitMessages()
{
    const MailMessageIdList outbox = store->queryMessages(
        MailMessageKey::parentAccountId(account.id()) & MailMessageKey::status(MailMessage::Outbox));
    // A message found marked as being sent went to the SMTP server before,
    // and its sending stopped before it was recorded: it may have arrived,
    // and is not sent again without the user's word.
    QStringList notRecorded;
    QStringList refused;
    MailMessageIdList waiting;
    for (const MailMessageId &id : outbox) {
        const MailMessage m = store->messageMetaData(id);
        if (m.hasStatus(MailMessage::Sending))
            notRecorded.append(m.subject());
        else
            waiting.append(id);
    }
    MailMessageIdList sent;
    std::exception_ptr stopped;
    try {
        if (!waiting.isEmpty()) {
            status(QObject::tr("Sending messages of account %1").arg(account.name()));
            auto tr = openTransport();
            uint done = 0;
            for (const MailMessageId &id : waiting) {
                checkCancel();
                if (!store->beginSending(id))
                    throw RequestFailed { QObject::tr("The message could not be marked as being sent, so it "
                                                      "was not sent") };
                MailMessage m = store->message(id);
                // Gone from the outbox meanwhile.
                if (!m.hasStatus(MailMessage::Sending))
                    continue;
                // Only what is one mail address goes: the header writes the
                // same addresses. A stored entry that the strict reading
                // refuses goes nowhere, whatever a lenient one makes of it.
                const MailAddress from = m.from().isNull() ? account.fromAddress() : m.from();
                QStringList invalid;
                const QList<MailAddress> all = m.to() + m.cc() + m.bcc();
                for (const MailAddress &a : all + QList<MailAddress> { from }) {
                    if (a.unparsed().isEmpty() && !a.asciiAddress().isEmpty())
                        continue;
                    const QString written = a.unparsed().isEmpty() ? a.address() : a.unparsed();
                    invalid.append(QStringLiteral("\"%1\"").arg(MailMime::headerSafe(written)));
                }
                if (!invalid.isEmpty()) {
                    store->endSending(id, false);
                    refused.append(QObject::tr("\"%1\" to %2, which is not a mail address")
                                       .arg(m.subject(), invalid.join(QStringLiteral(", "))));
                    continue;
                }
                const std::string raw = m.toRfc2822().toStdString();
                vmime::mailboxList recipients;
                for (const MailAddress &a : all)
                    recipients.appendMailbox(envelopeOf(a.asciiAddress()));
                vmime::utility::inputStreamStringAdapter in(raw);
                try {
                    tr->send(*envelopeOf(from.asciiAddress()), recipients, in, raw.size());
                } catch (const vmime::exceptions::command_error &) {
                    // The server refused it: nothing went, it waits again.
                    store->endSending(id, false);
                    throw;
                }
                // Any other failure above leaves the mark: the server may
                // have taken the message before the connection broke.
                if (store->endSending(id, true))
                    sent.append(id);
                else
                    notRecorded.append(m.subject());
                progress(++done, uint(waiting.size()));
            }
            tr->disconnect();
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    // What went is kept in the Sent folder, also when the sending stopped
    // at a later message.
    const QString copies = sent.isEmpty() ? QString() : storeSentCopies(sent);
    if (stopped)
        std::rethrow_exception(stopped);
    QStringList problems;
    if (!refused.isEmpty())
        problems.append(QObject::tr("Not sent: %1.").arg(refused.join(QStringLiteral("; "))));
    if (!notRecorded.isEmpty())
        problems.append(QObject::tr("Sent, but not recorded: %1. Not sent again without your word.")
                            .arg(notRecorded.join(QStringLiteral("; "))));
    if (!copies.isEmpty())
        problems.append(QObject::tr("Sent, but not stored in the Sent folder: %1").arg(copies));
    if (!problems.isEmpty())
        throw RequestFailed { problems.join(QLatin1Char('\n')) };
}

QString MailWorker::Private::storeSentCopies(const MailMessageIdList &ids)
{
    const MailAccount known = store->account(account.id());
    const bool found = known.hasStatus(MailAccount::StandardFoldersFound);
    if (!isImap() || (found && !known.standardFolder(MailAccount::SentFolder).isValid()))
        return QString();
    try {
        status(QObject::tr("Storing sent messages of account %1").arg(account.name()));
        auto st = openStore();
        // An account made since the last folder list finds its folders now.
        if (!found)
            syncFolders(st);
        const MailFolder sentFolder
            = store->folder(store->account(account.id()).standardFolder(MailAccount::SentFolder));
        if (sentFolder.id().isValid())
            appendTo(st, sentFolder, ids);
        st->disconnect();
        return QString();
    } catch (const LoginFailed &e) {
        return e.text;
    } catch (const RequestFailed &e) {
        return e.text;
    } catch (const vmime::exception &e) {
        return fromStd(e.what());
    }
}
