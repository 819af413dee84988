#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_TIMETRACKER_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_TIMETRACKER_H

#include "store/document_plugin.h"

// Plugin of the key "timetracker": the time tracker's list of timesheets;
// it has no editor window.
class DOCUMENT_PLUGIN_TIMETRACKER : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    QByteArray doctype() override;
    QString title() override;
};

#endif
