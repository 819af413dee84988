#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_TIMETRACKER_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_TIMETRACKER_H

#include "store/document_plugin.h"

// Plugin of the key "timetracker". Its editor window and list are made by the
// subsystems that own those classes; until they exist both factories give
// null.
class DOCUMENT_PLUGIN_TIMETRACKER : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    QByteArray doctype() override;
    QString title() override;
};

#endif
