#ifndef ORVI_WIDGETS_WEBWORKQUEUEGUARD_H
#define ORVI_WIDGETS_WEBWORKQUEUEGUARD_H

// Keeps QtWebKit from ending the program when a page's Web Worker goes.
//
// QtWebKit runs some of its work in work queues of its own, each with a
// QThread. A worker's script engine has a watchdog whose delayed tasks run
// in such a queue and hold the watchdog; a worker ended while its script
// still runs (its page closed) schedules one. When that task is the last to
// let the watchdog go, the queue is destroyed in its own thread, where its
// thread can neither be waited for nor deleted: Qt aborts the program with
// "QThread: Destroyed while thread is still running".
//
// install() hands every delayed task of those queues to the GUI thread just
// before it runs. A queue that goes with such a task is then destroyed in
// the GUI thread, which ends the queue's thread and waits for it, as the
// library does everywhere else. The tasks themselves (the watchdog's flag)
// need no thread of their own. No task of that kind waits long: once the
// GUI thread's event loop has stopped (the program ends), those left are
// dropped with the process.
//
// Call install() once, before the first web page runs scripts; the program
// calls it at its start, before any thread of its own exists.
class WebWorkQueueGuard
{
public:
    // Idempotent.
    static void install();
};

#endif
