#include "store/document_plugin_column.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_COLUMN::doctype() { return QByteArrayLiteral("column"); }

QString DOCUMENT_PLUGIN_COLUMN::title() { return QCoreApplication::translate("DOCUMENT_PLUGIN_COLUMN", "Custom columns"); }
