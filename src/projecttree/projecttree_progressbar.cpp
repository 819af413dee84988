/*
 * Shows progress as value and maximum, such as 3/10, and turns a click on cancel into a flag for
 * the running work to read.
 */
#include "projecttree/projecttree_progressbar.h"

PROJECTTREE_progressbar::PROJECTTREE_progressbar(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    connect(f_cancel, &QPushButton::clicked, this, &PROJECTTREE_progressbar::setCanceled);
    f_progressbar->setValue(0);
    f_progressbar->setFormat(QStringLiteral("%v/%m"));
}

void PROJECTTREE_progressbar::setMaximum(int m)
{
    f_progressbar->setMaximum(m);
}

void PROJECTTREE_progressbar::setValue(int m)
{
    f_progressbar->setValue(m);
}

void PROJECTTREE_progressbar::increment()
{
    // QProgressBar ignores a value beyond its maximum, so surplus steps leave a full bar
    // unchanged.
    f_progressbar->setValue(f_progressbar->value() + 1);
}

void PROJECTTREE_progressbar::setCanceled()
{
    canceled = true;
}
