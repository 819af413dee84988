/*
 * Declares the timesheet plugin, which adds a date and a price to the common set but holds no
 * children of its own.
 */
#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_TIMESHEET_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_TIMESHEET_H

#include "store/document_plugin.h"

// Plugin of the key "timesheet": the timesheet list and the timesheet editor.
class DOCUMENT_PLUGIN_TIMESHEET : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    QVariant date(const QVariantMap &doc) override;
    QVariant price(const QVariantMap &doc) override;
    // Between notes at 7 and reports at 9.
    int projectTreePlace() override { return 8; }
    NewAction newAction() override;
};

#endif
