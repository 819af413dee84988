#include "store/document_plugin_spam.h"

// The newsletter window (DOCUMENT_SPAMMER) is wired here when it exists.
DOCUMENT *DOCUMENT_PLUGIN_SPAM::createDocument(QWidget *) { return nullptr; }
