#ifndef ORVI_ADMIN_MAINTENANCEDB_H
#define ORVI_ADMIN_MAINTENANCEDB_H

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QVariantMap>

class REQUEST;

namespace Ui {
class MAINTENANCEDB;
}

// The dialog "Database maintenance": figures of a configured database,
// whether its stored credentials allow maintenance, "Recreate views", and
// the maintenance run of "OK" (maintenancedb_run.cpp), which repairs the
// relation structure and compacts the database. Only a completed run ends
// the dialog with Accepted.
class MAINTENANCEDB : public QDialog
{
    Q_OBJECT
public:
    explicit MAINTENANCEDB(QWidget *parent);
    ~MAINTENANCEDB() override;

    // Hangs a document under "root" (nothing for "root" itself).
    void linkToRoot(const QByteArray &id);
    // The relation steps of the run (root, dangling links, orphans,
    // duplicates) through request, whose credentials passed the access
    // check; false when a view could not be read (nothing was deleted).
    bool repair(REQUEST *request);
    // Links that repair() kept although an end is unknown here: a document
    // that this database never held (or that the server would not tell
    // of), which a replication may still bring.
    int keptWithUnknownEnd() const { return m_unknownEnds; }
    // The database entry chosen in the dialog.
    QVariantMap currentEntry() const;
    // Points request at the entry, silent and without the credentials prompt.
    static void connectTo(REQUEST *request, const QVariantMap &entry);
    // Returns after ms milliseconds; events are processed meanwhile.
    static void wait(int ms);

    // The pause between compaction polls and before the dialog closes (ms).
    static int pollInterval;
    // Rows read with one view request.
    static int pageSize;

signals:
    void finished();

public slots:
    void reject() override;

private slots:
    void ok();
    void recreate();
    void slotDbChanged(int index);
    void setProgress(int value, int maximum);

private:
    struct Link
    {
        QByteArray id;
        QByteArray rev;
        QByteArray id1;
        QByteArray id2;
    };

    void init();
    void setControlsEnabled(bool on);

    // The steps of the run; false when a view could not be read.
    void restoreRoot();
    bool readView(const QByteArray &view, QList<QVariantMap> *rows);
    bool knownDeleted(const QByteArray &id);
    QList<Link> removeDanglingLinks(const QList<QVariantMap> &documents, const QList<QVariantMap> &links);
    void linkOrphans(const QList<QVariantMap> &documents, const QList<Link> &links);
    void removeDuplicates(const QList<Link> &links);
    void compact(const QByteArray &path, const QByteArray &infoPath, bool viewIndex);
    void stopRun(const QString &reason);

    Ui::MAINTENANCEDB *ui;
    // The request of a running maintenance, with the credentials that
    // passed its access check.
    REQUEST *run = nullptr;
    bool cacheSwitchedOff = false;
    int m_unknownEnds = 0;
};

#endif
