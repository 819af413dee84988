/*
 * Waits for a mail action to end in slices of at most 100 ms, rereading its activity after each,
 * so no single signal is relied on.
 */
#include "actionwait.h"

#include "mail/mailserviceaction.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

namespace MailTest {

bool run(MailServiceAction *action)
{
    QSignalSpy spy(action, &MailServiceAction::activityChanged);
    const QDeadlineTimer deadline(60 * 1000);
    while ((action->activity() == MailServiceAction::InProgress || spy.isEmpty()) && !deadline.hasExpired())
        spy.wait(100);
    return action->activity() == MailServiceAction::Successful;
}

} // namespace MailTest
