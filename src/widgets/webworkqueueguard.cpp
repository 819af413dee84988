#include "widgets/webworkqueueguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace {

// The object of one task of a QtWebKit work queue (QtWebKit 5.212,
// WTF/wtf/qt/WorkQueueQt.cpp); a delayed task runs from its timer event.
const char kWorkItemClass[] = "WTF::WorkQueue::WorkItemQt";

// Called by Qt before it delivers any event, in the receiver's thread;
// data holds the receiver, the event and where the outcome goes. True: the
// event is taken.
//
// The task's object moves itself to the GUI thread (an object may do so
// from its own thread), and its timer with it: the timer fires there and
// the task runs there.
//
// QtWebKit is built without run-time type information, which the
// sanitizer's vptr check needs to tell a QObject, so the check is off here.
__attribute__((no_sanitize("vptr"))) bool beforeEvent(void **data)
{
    auto *event = static_cast<QEvent *>(data[1]);
    if (event->type() != QEvent::Timer)
        return false;
    auto *receiver = static_cast<QObject *>(data[0]);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || receiver->thread() == app->thread()
        || qstrcmp(receiver->metaObject()->className(), kWorkItemClass) != 0)
        return false;
    receiver->moveToThread(app->thread());
    *static_cast<bool *>(data[2]) = true;
    return true;
}

} // namespace

void WebWorkQueueGuard::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QInternal::registerCallback(QInternal::EventNotifyCallback, beforeEvent);
}
