#ifndef ORVI_ADMIN_UNDONE_DELETIONS_H
#define ORVI_ADMIN_UNDONE_DELETIONS_H

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

class REQUEST;

// Deletions that a replication undid. When one copy of the database deletes
// a document while another changes it, replication keeps the changed
// revision and the deletion stays behind as a deleted leaf: the document is
// back everywhere, though its links went with the deletion, and no conflict
// is listed. Such a document is found among those that the replication
// changed: a deleted leaf whose parent revision is in the history of the
// live one (a choice of a conflict's winner deletes other branches, whose
// parents are not).
//
// Each one is told once per database (the ones told are kept in a local
// document, which no replication carries) and put back under "root" when
// no link holds it, as the maintenance would.
class UNDONE_DELETIONS
{
    Q_DECLARE_TR_FUNCTIONS(UNDONE_DELETIONS)

public:
    UNDONE_DELETIONS() = delete;

    struct Found
    {
        QByteArray id;
        QByteArray doctype;
        QString name;
        QByteArray deletedRev;
        QString changed; // "mtime" of the revision kept, as stored
        bool relinked = false; // put under "root" now
        QString notRelinked; // why it could not be, when it had to be
    };

    // The update sequence of request's database now, for check() after a
    // replication; empty when the server does not say.
    static QString mark(REQUEST &request);
    // The undone deletions among the documents changed since since that
    // were not told before, each put back under "root" where needed and
    // kept as told. error tells when the changes could not be read.
    static QList<Found> check(REQUEST &request, const QString &since, QString *error);
    // The message for the user; empty for none.
    static QString text(const QList<Found> &found);
    static QString title();

    // The id of the local document that keeps what was told.
    static QByteArray toldId();
};

#endif
