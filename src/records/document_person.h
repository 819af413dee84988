#ifndef ORVI_RECORDS_DOCUMENT_PERSON_H
#define ORVI_RECORDS_DOCUMENT_PERSON_H

#include "document/document.h"

class DOCUMENT_PERSON_form;

// The editor window of a person.
class DOCUMENT_PERSON : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_PERSON(QWidget *parent = nullptr);
    QString settingsName() const override;

    DOCUMENT_PERSON_form *personForm = nullptr;

protected slots:
    // A birthday typed so that it does not read as a date is not silently
    // dropped: the save is refused with a message.
    void slotSave() override;
};

#endif
