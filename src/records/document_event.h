/*
 * Declares the event window, a DOCUMENT with its settings name and form.
 */
#ifndef ORVI_RECORDS_DOCUMENT_EVENT_H
#define ORVI_RECORDS_DOCUMENT_EVENT_H

#include "document/document.h"

class DOCUMENT_EVENT_form;

// The editor window of a "event" document.
class DOCUMENT_EVENT : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_EVENT(QWidget *parent = nullptr);

    QString settingsName() const override { return QStringLiteral("document_event"); }

    // Created in the constructor with this window as owner.
    DOCUMENT_EVENT_form *eventForm = nullptr;
};

#endif
