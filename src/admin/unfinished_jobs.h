#ifndef ORVI_ADMIN_UNFINISHED_JOBS_H
#define ORVI_ADMIN_UNFINISHED_JOBS_H

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariantMap>

// The jobs that write many documents and that a kill or a crash may cut
// short: a dump import, an import of persons (vCard or CSV) and a
// replication. Each marks its start in the settings, written out at once,
// and takes the mark away once its end has been told. A mark found at the
// next start is a job that never got there: the main window tells so and
// offers to run it again (found()).
//
// A mark holds what running the job again takes, never a login or a
// password: the file and the target project of an import, the partner
// database (host, port, database, SSL) and the direction of a replication,
// and the working database the job ran on.
class UNFINISHED_JOBS
{
    Q_DECLARE_TR_FUNCTIONS(UNFINISHED_JOBS)

public:
    UNFINISHED_JOBS() = delete;

    enum class Kind { DumpImport, PersonImport, Replication };
    enum class Direction { ToPartner, FromPartner, Both };

    struct Job
    {
        Kind kind = Kind::DumpImport;
        QString file; // an import's file, absolute
        QByteArray project; // an import's target project
        QString projectName;
        QVariantMap partner; // a replication's partner: "hostname", "port", "database", "ssl"
        Direction direction = Direction::Both;
        QString database; // the working database, as workingDatabase() names it
        QString key; // the mark's own name
    };

    static Job dumpImport(const QString &file, const QByteArray &project, const QString &projectName);
    static Job personImport(const QString &file, const QByteArray &project, const QString &projectName);
    // partnerEntry is a database entry of the settings; only its address is
    // kept.
    static Job replication(const QVariantMap &partnerEntry, Direction direction);

    // Marks the start of job in the working database; the key for end().
    static QString begin(Job job);
    // Takes the mark away; nothing for an empty key.
    static void end(const QString &key);
    // The marks of the working database, oldest first.
    static QList<Job> found();

    // What the start tells of a job that was cut short, as a question whose
    // yes runs it again.
    static QString title(const Job &job);
    static QString text(const Job &job);

    // "scheme://host:port/database" of the working database.
    static QString workingDatabase();
};

#endif
