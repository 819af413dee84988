/*
 * Answers for the key "column": the title is looked up at each call, so it follows the installed
 * translators, and the editor is a new DOCUMENT_COLUMN.
 */
#include "store/document_plugin_column.h"

#include "records/document_column.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_COLUMN::doctype() { return QByteArrayLiteral("column"); }

QString DOCUMENT_PLUGIN_COLUMN::title() { return QCoreApplication::translate("DOCUMENT_PLUGIN_COLUMN", "Custom columns"); }

DOCUMENT *DOCUMENT_PLUGIN_COLUMN::createDocument(QWidget *parent) { return new DOCUMENT_COLUMN(parent); }
