/*
 * Declares the task plugin, which holds children but does not override keepsOnSave(), so the base
 * class decides what stays under a task.
 */
#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_TASK_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_TASK_H

#include "store/document_plugin.h"

// Plugin of the key "task": the task list and the task editor.
class DOCUMENT_PLUGIN_TASK : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    QVariant status(const QVariantMap &doc) override;
    QVariant date(const QVariantMap &doc) override;
    bool holdsChildren() override { return true; }
    // Between events at 4 and files at 6.
    int projectTreePlace() override { return 5; }
    NewAction newAction() override;
};

#endif
