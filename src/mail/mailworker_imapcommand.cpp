/*
 * Sends raw IMAP commands over the connection VMime already holds for the store and judges the
 * tagged answer. Each command's response is read before the next command goes out, so replies stay
 * matched to their commands. imapSection() opens the mailbox through imapCommand(), then fetches
 * and searches the response itself. Both need an IMAP store, and imapSection() puts the mailbox
 * name into its command as given, so it must come quoted from mailboxName().
 */
#include "mail/mailmime_p.h"
#include "mail/mailworker_p.h"

#include <memory>
#include <vmime/net/imap/IMAPCommand.hpp>
#include <vmime/net/imap/IMAPConnection.hpp>
#include <vmime/net/imap/IMAPParser.hpp>
#include <vmime/net/imap/IMAPStore.hpp>
#include <vmime/net/imap/IMAPUtils.hpp>

using namespace MailMimePrivate;
using namespace MailWorkerPrivate;

namespace {

// Whether the server ended a command with OK.
bool answeredOk(const vmime::net::imap::IMAPParser::response *resp)
{
    // NO and BAD both give false, as does a response that ends without a tagged line, such as an
    // untagged BYE; hence the null check before the status is read.
    return resp && !resp->isBad() && resp->response_done()->response_tagged()
        && resp->response_done()->response_tagged()->resp_cond_state()->status()
        == net::imap::IMAPParser::resp_cond_state::OK;
}

} // namespace

bool MailWorker::Private::imapCommand(const Store &st, const std::string &command)
{
    auto imap = vmime::dynamicCast<net::imap::IMAPStore>(st);
    auto conn = imap->getConnection();
    conn->sendCommand(net::imap::IMAPCommand::createCommand(command));
    std::unique_ptr<net::imap::IMAPParser::response> resp(conn->readResponse());
    return answeredOk(resp.get());
}

std::string MailWorker::Private::imapSection(
    const Store &st, const std::string &mailbox, const std::string &uid, const std::string &section)
{
    const QString failed = QObject::tr("The server did not send part %1 of a message").arg(fromStd(section));
    // Uids belong to a mailbox, so it is opened first; this replaces whatever mailbox the
    // connection had selected.
    if (!imapCommand(st, "EXAMINE " + mailbox))
        throw RequestFailed { failed };
    auto conn = vmime::dynamicCast<net::imap::IMAPStore>(st)->getConnection();
    conn->sendCommand(
        net::imap::IMAPCommand::createCommand("UID FETCH " + uid + " (BODY.PEEK[" + section + "])"));
    std::unique_ptr<net::imap::IMAPParser::response> resp(conn->readResponse());
    if (!answeredOk(resp.get()))
        throw RequestFailed { failed };
    for (const auto *data : resp->continue_req_or_response_data()) {
        const auto *response = data->response_data();
        if (!response || !response->message_data() || !response->message_data()->msg_att())
            continue;
        for (const auto *item : response->message_data()->msg_att()->items()) {
            if (item->type() == net::imap::IMAPParser::msg_att_item::BODY_SECTION && item->nstring())
                return item->nstring()->value();
        }
    }
    // An OK without the section, as for a uid no longer there, gives an empty text rather than a
    // failure.
    return std::string();
}

std::string MailWorker::Private::mailboxName(const Store &st, const QString &path)
{
    auto imap = vmime::dynamicCast<net::imap::IMAPStore>(st);
    // Store paths use "/": with the separator ".", "a/b" is sent as "a.b", in quotes.
    const char sep = imap->getConnection()->hierarchySeparator();
    return net::imap::IMAPUtils::quoteString(net::imap::IMAPUtils::pathToString(sep, toPath(path)));
}
