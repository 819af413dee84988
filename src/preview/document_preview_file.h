#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_FILE_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_FILE_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_FILE;
}

// The preview of a file document: its name, description and number of
// versions, with buttons that open or save the newest version. Versions are
// the document's attachments, named by their upload time
// ("yyyy-MM-dd-HHmmss"), so the greatest name is the newest.
class DOCUMENT_PREVIEW_FILE : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_FILE(QWidget *parent);
    ~DOCUMENT_PREVIEW_FILE() override;

protected:
    void refresh() override;

protected slots:
    void slotSaveFile();
    void slotOpenFile();

private:
    // The file's own name: the document's "name" and "suffix".
    QString fileName() const;

    Ui::DOCUMENT_PREVIEW_FILE *ui;
    QString newestVersion;
};

#endif
