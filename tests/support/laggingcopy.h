#ifndef ORVI_TESTS_LAGGINGCOPY_H
#define ORVI_TESTS_LAGGINGCOPY_H

#include "standin.h"

#include <QSet>
#include <QString>
#include <QStringList>

// A copy of a database as it is when the copy is made, which answers reads
// of views after the next write through a stand-in: as the copy of a
// cluster's shard does that has not had that write yet. A single node never
// answers so; this is how a test shows what the program does when it meets
// such an answer.
class LaggingCopy
{
public:
    explicit LaggingCopy(const QString &db);
    ~LaggingCopy();
    LaggingCopy(const LaggingCopy &) = delete;
    LaggingCopy &operator=(const LaggingCopy &) = delete;

    // False when the server made no copy.
    bool isReady() const { return m_ready; }

    // Once a write has passed standIn (its responder is taken for this), the
    // first read of each of the views (by name, "zones-only") is answered
    // from the copy; everything else goes on to the server.
    void answerFirstReadsAfterAWrite(StandIn &standIn, const QStringList &views);
    // How many reads the copy answered.
    int served() const { return m_served; }

private:
    StandIn::Answer fromCopy(const StandIn::Logged &request) const;

    QString m_db;
    QString m_copy;
    bool m_ready = false;
    bool m_written = false;
    QSet<QString> m_pending;
    int m_served = 0;
};

#endif
