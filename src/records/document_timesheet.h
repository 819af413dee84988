#ifndef ORVI_RECORDS_DOCUMENT_TIMESHEET_H
#define ORVI_RECORDS_DOCUMENT_TIMESHEET_H

#include "document/document.h"

class DOCUMENT_TIMESHEET_form;

// The editor window of a "timesheet" document.
class DOCUMENT_TIMESHEET : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_TIMESHEET(QWidget *parent = nullptr);

    QString settingsName() const override { return QStringLiteral("document_timesheet"); }
    // Ticks or clears "Show in timetracker" of the form.
    void setTrackable(bool trackable);

    DOCUMENT_TIMESHEET_form *timesheetForm = nullptr;
};

#endif
