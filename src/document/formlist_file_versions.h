#ifndef ORVI_DOCUMENT_FORMLIST_FILE_VERSIONS_H
#define ORVI_DOCUMENT_FORMLIST_FILE_VERSIONS_H

#include "document/formlist_attachment.h"

// The versions of a file document: one attachment per upload, named after
// its local time ("yyyy-MM-dd-HHmmss"), so that plain text order is time
// order and the greatest name is the file's current content. Versions come
// only from addVersion(); opened and saved versions carry the file's own
// name, so the desktop picks the application by it.
class FORMLIST_FILE_VERSIONS : public FORMLIST_ATTACHMENT
{
    Q_OBJECT
public:
    explicit FORMLIST_FILE_VERSIONS(QWidget *parent = nullptr);

    void setVersions(const QVariantMap &document, const QString &fileName);
    // The newest version's name; empty without versions.
    QString lastVersionName() const;
    void addVersion(const QByteArray &data, const QString &contentType);

    QString fileName;

public slots:
    // Removes every version but the newest, without asking.
    void slotClean();

protected slots:
    void slotOpen(const QModelIndex &idx) override;
    void slotSaveAs() override;
};

#endif
