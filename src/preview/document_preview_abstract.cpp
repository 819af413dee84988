/*
 * Hands the parent to QWidget and gives stop() an empty default.
 */
#include "preview/document_preview_abstract.h"

DOCUMENT_PREVIEW_abstract::DOCUMENT_PREVIEW_abstract(QWidget *parent) : QWidget(parent) { }

void DOCUMENT_PREVIEW_abstract::stop() { }
