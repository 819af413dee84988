#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_ELEMENTS_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_ELEMENTS_H

#include "ui_document_preview_elem_email.h"
#include "ui_document_preview_elem_event.h"
#include "ui_document_preview_elem_person.h"
#include "ui_document_preview_elem_phone.h"
#include "ui_document_preview_elem_task.h"
#include "ui_document_preview_elem_timesheet.h"

#include <QWidget>

// The element rows of the preview blocks: an icon and a clickable label,
// with a second line of details. Made without a parent; the block that
// takes a row owns it.

class DOCUMENT_PREVIEW_ELEM_EMAIL : public QWidget, public Ui::DOCUMENT_PREVIEW_ELEM_EMAIL
{
    Q_OBJECT
public:
    DOCUMENT_PREVIEW_ELEM_EMAIL();
};

class DOCUMENT_PREVIEW_ELEM_PHONE : public QWidget, public Ui::DOCUMENT_PREVIEW_ELEM_PHONE
{
    Q_OBJECT
public:
    DOCUMENT_PREVIEW_ELEM_PHONE();
};

class DOCUMENT_PREVIEW_ELEM_EVENT : public QWidget, public Ui::DOCUMENT_PREVIEW_ELEM_EVENT
{
    Q_OBJECT
public:
    DOCUMENT_PREVIEW_ELEM_EVENT();
};

class DOCUMENT_PREVIEW_ELEM_PERSON : public QWidget, public Ui::DOCUMENT_PREVIEW_ELEM_PERSON
{
    Q_OBJECT
public:
    DOCUMENT_PREVIEW_ELEM_PERSON();
};

class DOCUMENT_PREVIEW_ELEM_TIMESHEET : public QWidget, public Ui::DOCUMENT_PREVIEW_ELEM_TIMESHEET
{
    Q_OBJECT
public:
    DOCUMENT_PREVIEW_ELEM_TIMESHEET();
};

class DOCUMENT_PREVIEW_ELEM_TASK : public QWidget, public Ui::DOCUMENT_PREVIEW_ELEM_TASK
{
    Q_OBJECT
public:
    DOCUMENT_PREVIEW_ELEM_TASK();
};

#endif
