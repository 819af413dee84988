#ifndef ORVI_TESTS_SUPPORT_BOUNDEDCHILD_H
#define ORVI_TESTS_SUPPORT_BOUNDEDCHILD_H

#include <QString>
#include <QtTest>

// A case that would end the test program when it fails (memory exhausted,
// a hang) runs in a child process of its own: the test program runs itself
// with only the current test function and data row, under a limit of its
// data (megabytes beyond what the child has when the case begins: heap and
// writable private mappings) and a time-out that only a hang reaches. The
// case's verdict is the child's; its output is the message of a failure. A
// case begins with
//
//     BOUNDED_CHILD(512);
//
// and goes on, in the child, with what it checks. (A build with the address
// sanitizer sets no limit, as its shadow memory counts as data.)
namespace BoundedChild {

// Whether this process is the child that runs one case; the first call in
// the child sets its limit.
bool isChild();
// Runs the current case in a child limited to megabytes more: true when it
// passed there; output gets what it wrote.
bool run(int megabytes, QString *output);

} // namespace BoundedChild

#define BOUNDED_CHILD(megabytes)                                                                             \
    do {                                                                                                     \
        if (!BoundedChild::isChild()) {                                                                      \
            QString childOutput;                                                                             \
            QVERIFY2(BoundedChild::run(megabytes, &childOutput), qPrintable(childOutput));                   \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

#endif
