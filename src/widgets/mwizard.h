#ifndef ORVI_WIDGETS_MWIZARD_H
#define ORVI_WIDGETS_MWIZARD_H

#include <QWizard>

// The base of the program's wizards: one style, the program's logo, no Back
// button on the first and the last page, and the program's button texts.
class MWizard : public QWizard
{
    Q_OBJECT
public:
    explicit MWizard(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
