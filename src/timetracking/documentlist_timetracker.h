#ifndef ORVI_TIMETRACKING_DOCUMENTLIST_TIMETRACKER_H
#define ORVI_TIMETRACKING_DOCUMENTLIST_TIMETRACKER_H

#include "lists/documentlist.h"

class TIMETRACKER;

// The list of the time tracker over the one process-wide TIMETRACKER: a
// double click or Space starts and stops clocks, the add and delete buttons
// add existing timesheets to the tracker and take them off it, Ins makes a
// new trackable timesheet. Every instance shows the same model.
class DOCUMENTLIST_TIMETRACKER : public DOCUMENTLIST
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_TIMETRACKER(QWidget *parent = nullptr, bool chooser = false);

    DOCUMENT *createForm(QWidget *parent) override;
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent) override;
    DOCUMENTLIST_MODEL *createModel() override;
    QString doctype() override { return QStringLiteral("timesheet"); }

    QAction *actionStartStop = nullptr;
    QAction *actionRemoveFromTracker = nullptr;
    QAction *actionAddToTracker = nullptr;

public slots:
    void slotStartStop();
    void slotEdit(QModelIndex index) override;
    void slotEdit() override;
    void slotAdd() override;
    void reloadModel() override;
    void slotAddId() override;
    void slotDelId() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;

private:
    TIMETRACKER *tracker() const;
    // The ids of the selected rows, read before anything waits.
    QList<QByteArray> selectedIdsNow() const;
};

#endif
