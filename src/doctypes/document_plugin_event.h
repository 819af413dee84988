/*
 * Declares the event plugin, which adds a date to the common set of list, editor and new action.
 */
#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_EVENT_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_EVENT_H

#include "store/document_plugin.h"

// Plugin of the key "event": the event list and the event editor.
class DOCUMENT_PLUGIN_EVENT : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    // Read from the key "datetime", unlike projects, tasks and timesheets, which use "enddate".
    QVariant date(const QVariantMap &doc) override;
    // Between persons at 3 and tasks at 5.
    int projectTreePlace() override { return 4; }
    NewAction newAction() override;
};

#endif
