#ifndef ORVI_RECORDS_DOCUMENT_TIMESHEET_FORM_H
#define ORVI_RECORDS_DOCUMENT_TIMESHEET_FORM_H

#include "document/document_form.h"

class QTimer;

namespace Ui {
class DOCUMENT_TIMESHEET_form;
}

// The form of a timesheet: begin and end, duration in hours, hour price and
// total price (duration x hour price while "Price total" is ticked), notes,
// the tracked intervals and a clock that moves the end to the present every
// second while "Time is running" is ticked. Every number is held to the
// hundredth.
class DOCUMENT_TIMESHEET_form : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit DOCUMENT_TIMESHEET_form(DOCUMENT *window);
    ~DOCUMENT_TIMESHEET_form() override;

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    void setTrackable(bool trackable);

    Ui::DOCUMENT_TIMESHEET_form *ui;
    QTimer *clock = nullptr;

private slots:
    void slotCalculatePrice();
    void slotDurationChanged(double duration);
    void slotTracksToDuration();
    void slotCopyToDuration();
    void slotCopyToTracks();
    void slotTimer();

private:
    // A timesheet with intervals is timed by the time tracker: its own
    // clock stays off for the life of the form.
    bool m_trackedByTracker = false;
};

#endif
