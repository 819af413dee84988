/*
 * Gives the DOCUMENT window a column form and supplies the name for its settings.
 */
#include "records/document_column.h"

#include "records/document_column_form.h"

DOCUMENT_COLUMN::DOCUMENT_COLUMN(QWidget *parent)
    : DOCUMENT(parent)
{
    setForm(new DOCUMENT_COLUMN_form(this));
}

QString DOCUMENT_COLUMN::settingsName() const
{
    return QStringLiteral("document_column");
}
