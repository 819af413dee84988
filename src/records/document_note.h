/*
 * Ties the general document window to the note form, reachable through noteForm, and names the
 * settings of this window kind.
 */
#ifndef ORVI_RECORDS_DOCUMENT_NOTE_H
#define ORVI_RECORDS_DOCUMENT_NOTE_H

#include "document/document.h"

class DOCUMENT_NOTE_form;

// The editor window of a "note" document.
class DOCUMENT_NOTE : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_NOTE(QWidget *parent = nullptr);

    QString settingsName() const override { return QStringLiteral("document_note"); }

    DOCUMENT_NOTE_form *noteForm = nullptr;
};

#endif
