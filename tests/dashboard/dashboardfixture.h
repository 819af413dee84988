#ifndef ORVI_TESTS_DASHBOARD_DASHBOARDFIXTURE_H
#define ORVI_TESTS_DASHBOARD_DASHBOARDFIXTURE_H

#include "storefixture.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

class QVBoxLayout;
class DASHBOARD_reader;

// A working database for the dashboard: the current user "me" (Jana Nová,
// jana) holding zone "z1" of the two zones "z1" and "z2", and helpers that
// write tasks, events and the like with the fields the dashboard reads.
class DashboardDb : public StoreDb
{
public:
    // Also makes the process-wide caches when they are missing.
    void create(const QString &prefix);

    void task(
        const QByteArray &id, const QString &name, const QString &enddate, const QVariantMap &more = {});
    void event(
        const QByteArray &id, const QString &name, const QString &datetime, const QVariantMap &more = {});
    void repeating(const QByteArray &id, const QString &name, const QString &datetime,
        const QVariantMap &rule, const QVariantMap &more = {});
};

// One line the reader sent.
struct DashLine
{
    QVBoxLayout *layout = nullptr;
    QString icon;
    QByteArray id;
    QDateTime time;
    QString name;
    QString desc;
    QString color;
};

// Collects what a reader sends, in the GUI thread.
class ReaderLog : public QObject
{
    Q_OBJECT
public:
    explicit ReaderLog(DASHBOARD_reader *reader);

    QList<DashLine> lines;
    // Column layout and text of each heading, in order, interleaved with the
    // lines as "<id>" entries of sequence.
    QStringList sequence;
    QList<bool> notesVisible;
    int finished = 0;

    // The ids of the lines of one column, in order.
    QList<QByteArray> ids(QVBoxLayout *layout) const;
    const DashLine *line(QVBoxLayout *layout, const QByteArray &id) const;
    void clear();
};

#endif
