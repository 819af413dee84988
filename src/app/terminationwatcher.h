#ifndef ORVI_APP_TERMINATIONWATCHER_H
#define ORVI_APP_TERMINATIONWATCHER_H

#include <QObject>

class QSocketNotifier;

// Ends the program on SIGTERM (a desktop session's logout sends it) the way
// the Exit action ends it: the event loop returns, and the objects of the
// start-up go in order, the message server started by the program with
// them. The signal handler only writes a byte to a socket pair; the
// quitting happens in the event loop. One per process, made in main().
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

private slots:
    void slotTerminated();

private:
    QSocketNotifier *m_notifier = nullptr;
};

#endif
