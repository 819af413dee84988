/*
 * Creates the file form and keeps it in fileForm, so that setFile can pass a name and bytes on to
 * it.
 */
#include "records/document_file.h"

#include "records/document_file_form.h"

DOCUMENT_FILE::DOCUMENT_FILE(QWidget *parent)
    : DOCUMENT(parent)
{
    fileForm = new DOCUMENT_FILE_form(this);
    setForm(fileForm);
}

QString DOCUMENT_FILE::settingsName() const
{
    return QStringLiteral("document_file");
}

void DOCUMENT_FILE::setFile(const QString &fileName, const QByteArray &content)
{
    fileForm->setFile(fileName, content);
}
