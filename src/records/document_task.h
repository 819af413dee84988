/*
 * Declares the task window: the generic DOCUMENT does the work, and this class adds a settings
 * name and the typed form.
 */
#ifndef ORVI_RECORDS_DOCUMENT_TASK_H
#define ORVI_RECORDS_DOCUMENT_TASK_H

#include "document/document.h"

class DOCUMENT_TASK_form;

// The editor window of a "task" document.
class DOCUMENT_TASK : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_TASK(QWidget *parent = nullptr);

    QString settingsName() const override { return QStringLiteral("document_task"); }

    DOCUMENT_TASK_form *taskForm = nullptr;
};

#endif
