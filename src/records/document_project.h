/*
 * Joins the general document window to the project form, which projectForm exposes, and supplies
 * the settings name for this kind of window.
 */
#ifndef ORVI_RECORDS_DOCUMENT_PROJECT_H
#define ORVI_RECORDS_DOCUMENT_PROJECT_H

#include "document/document.h"

class DOCUMENT_PROJECT_form;

// The editor window of a "project" document.
class DOCUMENT_PROJECT : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_PROJECT(QWidget *parent = nullptr);

    QString settingsName() const override { return QStringLiteral("document_project"); }

    DOCUMENT_PROJECT_form *projectForm = nullptr;
};

#endif
