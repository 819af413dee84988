#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_SPAM_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_SPAM_H

#include "doctypes/document_plugin_note.h"

// The newsletter editor. Its documents are notes, so everything but the
// editor window comes from the note plugin; the tree and the "New note"
// action are the note's alone.
class DOCUMENT_PLUGIN_SPAM : public DOCUMENT_PLUGIN_NOTE
{
public:
    DOCUMENT *createDocument(QWidget *parent) override;
    int projectTreePlace() override { return 0; }
    NewAction newAction() override { return NewAction(); }
};

#endif
