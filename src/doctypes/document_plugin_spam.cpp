/*
 * Swaps the note editor for a DOCUMENT_SPAMMER; the doctype stays "note".
 */
#include "doctypes/document_plugin_spam.h"

#include "mailclient/document_spammer.h"

DOCUMENT *DOCUMENT_PLUGIN_SPAM::createDocument(QWidget *parent)
{
    return new DOCUMENT_SPAMMER(parent);
}
