#ifndef ORVI_TESTS_ACTIONWAIT_H
#define ORVI_TESTS_ACTIONWAIT_H

class MailServiceAction;

namespace MailTest {

// Waits until action has run (it changed its activity at least once and is
// no longer in progress), for at most a minute: a synchronisation or a
// transmission against the test's servers. True when it ended successfully.
bool run(MailServiceAction *action);

} // namespace MailTest

#endif
