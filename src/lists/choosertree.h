#ifndef ORVI_LISTS_CHOOSERTREE_H
#define ORVI_LISTS_CHOOSERTREE_H

#include "lists/chooser.h"

// The chooser over the tree list: picks documents from the project tree,
// with projectsOnly only projects.
class CHOOSERTREE : public CHOOSER
{
    Q_OBJECT
public:
    CHOOSERTREE(QWidget *parent, bool projectsOnly);
    ~CHOOSERTREE() override;

    // Runs a chooser of projects only; the first project chosen, empty when
    // it was cancelled or nothing was chosen.
    static QByteArray chooseProject(QWidget *parent);
};

#endif
