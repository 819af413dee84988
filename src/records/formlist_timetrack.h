#ifndef ORVI_RECORDS_FORMLIST_TIMETRACK_H
#define ORVI_RECORDS_FORMLIST_TIMETRACK_H

#include "document/formlist.h"

#include <QDateTime>
#include <QStandardItemModel>

// The intervals of a timesheet ("timetrack"): From, To and the Duration in
// hours, which follows From and To. Every change of the rows reports the
// new total through durationChanged(). Rows travel by drag and drop as
// "app-orvi/timetrack": one serialized map {"to", "from"} of texts per row.
class FORMLIST_TIMETRACK_MODEL : public QStandardItemModel
{
    Q_OBJECT
public:
    enum { ColumnFrom = 0, ColumnTo = 1, ColumnDuration = 2 };
    // The length of a row as the clean-up found it (seconds; -1 for a join).
    static constexpr int RecordLengthRole = Qt::UserRole + 2;

    explicit FORMLIST_TIMETRACK_MODEL(QObject *parent = nullptr);

    // Hours of the rows whose From and To both read as date-times.
    double duration() const;
    // The sum of the Duration column.
    double durationSum() const;
    QDateTime from(int row) const;
    QDateTime to(int row) const;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // A cell's value as the drag payload writes it: a date-time to the
    // second, without zone; a dropped text unchanged.
    static QString cellText(const QVariant &value);

signals:
    void durationChanged(double duration);

private slots:
    void slotItemChanged(QStandardItem *item);
};

class FORMLIST_TIMETRACK : public FORMLIST
{
    Q_OBJECT
public:
    explicit FORMLIST_TIMETRACK(QWidget *parent = nullptr);

    void setValue(const QVariant &list) override;
    QVariant value() override;
    void createModel() override;
    QString listName() override;

    double duration();
    // Adds the interval at the top unless either end is invalid or the
    // same pair is listed.
    void addTrack(const QDateTime &from, const QDateTime &to);
    FORMLIST_TIMETRACK_MODEL *trackModel() const;

    QAction *maintenanceAction = nullptr;

signals:
    void durationChanged(double duration);

public slots:
    void slotMaintenance();

private slots:
    void slotDurationChanged(double duration);
};

#endif
