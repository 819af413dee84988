#ifndef ORVI_PROJECTTREE_PROJECTTREE_PROGRESSBAR_H
#define ORVI_PROJECTTREE_PROJECTTREE_PROGRESSBAR_H

#include "ui_projecttree_progressbar.h"

#include <QDialog>

// The small window of a running drop: what is done, on which document, and
// how many of how many. Cancel raises a flag that the drop reads before
// each document; it neither closes nor deletes the window.
class PROJECTTREE_progressbar : public QDialog, public Ui::PROJECTTREE_progressbar
{
    Q_OBJECT
public:
    explicit PROJECTTREE_progressbar(QWidget *parent = nullptr);

    bool canceled = false;

public slots:
    void setMaximum(int m);
    void setValue(int m);
    void increment();

private slots:
    void setCanceled();
};

#endif
