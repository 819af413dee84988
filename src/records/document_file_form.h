#ifndef ORVI_RECORDS_DOCUMENT_FILE_FORM_H
#define ORVI_RECORDS_DOCUMENT_FILE_FORM_H

#include "document/document_form.h"
#include "lists/documentlist.h" // the relation tabs reach their lists
#include "ui_document_file_form.h"

// The form of a file document: name and suffix, description, colour,
// zones, projects, and the file's content in versions (one attachment per
// upload, the newest being the file).
class DOCUMENT_FILE_form : public DOCUMENT_FORM, public Ui::DOCUMENT_FILE_form
{
    Q_OBJECT
public:
    explicit DOCUMENT_FILE_form(DOCUMENT *window);

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    void setFile(const QString &fileName, const QByteArray &content);

    QByteArray id;

private slots:
    void slotUpload();
    void slotOpen();
    void slotSaveas();

private:
    // The name with "." and the suffix when there is one.
    QString fullName() const;
    // The newest version's bytes: held by the list while not yet saved,
    // else read from the database. False (the user told) when none can be
    // had.
    bool newestBytes(QByteArray *bytes);
};

#endif
