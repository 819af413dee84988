#ifndef ORVI_STORE_FOREIGN_DESIGNS_H
#define ORVI_STORE_FOREIGN_DESIGNS_H

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class REQUEST;

// The design documents of a working database that the program did not
// publish. A design document carries functions that the database server
// runs (views, validation, filters); before replications left design
// documents out, a partner's could reach the working database, and a
// partner's revision of "_design/lists" could replace the views every list
// reads. The program's own are "_design/lists" with the language and the
// views of ":/db_create.json" (a view the resource names but the database
// lacks is only an upgrade to come), and its access check's
// "_design/admin-rights-test" without functions. Anything else is found at
// start and removed or rewritten only when the user agrees.
class FOREIGN_DESIGNS
{
    Q_DECLARE_TR_FUNCTIONS(FOREIGN_DESIGNS)

public:
    FOREIGN_DESIGNS() = delete;

    struct Found
    {
        QString id;
        QString rev;
        // For "_design/lists": what of it the program does not publish.
        QStringList differences;
    };

    // The foreign design documents of the database of request. False, with
    // the reason in *error, when they could not be read.
    static bool find(REQUEST &request, QList<Found> *found, QString *error = nullptr);
    // What "_design/lists" as stored holds that the program does not
    // publish: members, views and functions that differ, one text each.
    static QStringList differences(const QVariantMap &lists);
    // Removes each found document, "_design/lists" written as the program
    // publishes it instead. The documents that stayed, one text each (the
    // id and the server's reason), in *failed.
    static bool mend(REQUEST &request, const QList<Found> &found, QStringList *failed);

    // At start: finds them, tells the user and asks; mends them when the
    // user agrees. True when the database holds none afterwards (also when
    // it held none, or could not be read); false when they stay.
    static bool review(REQUEST &request);
};

#endif
