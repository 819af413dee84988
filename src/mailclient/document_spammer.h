#ifndef ORVI_MAILCLIENT_DOCUMENT_SPAMMER_H
#define ORVI_MAILCLIENT_DOCUMENT_SPAMMER_H

#include "document/document.h"

class DOCUMENT_SPAMMER_form;

// The newsletter window: a note edited as a newsletter, whose
// "Send by email" sends it to the contacts of its project.
class DOCUMENT_SPAMMER : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_SPAMMER(QWidget *parent = nullptr);

    QString settingsName() const override;
    DOCUMENT_SPAMMER_form *spammerForm = nullptr;

public slots:
    void slotEmail() override;
};

#endif
