#ifndef ORVI_RECORDS_DOCUMENT_FILE_H
#define ORVI_RECORDS_DOCUMENT_FILE_H

#include "document/document.h"

class DOCUMENT_FILE_form;

// The editor window of a file document.
class DOCUMENT_FILE : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_FILE(QWidget *parent = nullptr);
    QString settingsName() const override;

    // Keeps content (a mail attachment, say) as a new version of the new
    // document the window holds.
    void setFile(const QString &fileName, const QByteArray &content);

    DOCUMENT_FILE_form *fileForm = nullptr;
};

#endif
