#ifndef ORVI_TESTS_SETTLE_H
#define ORVI_TESTS_SETTLE_H

#include <QString>

namespace TestSupport {

// A cluster answers "_all_docs" and views from whichever copy of each shard
// answers first, so such a read right after a write may miss it. Waits until
// every copy of every shard of dbname holds the same documents in the same
// revisions (bounded: false when they still differ after timeoutMs); true
// at once on a server of one node.
bool waitUntilSettled(const QString &dbname, int timeoutMs = 30000);

} // namespace TestSupport

#endif
