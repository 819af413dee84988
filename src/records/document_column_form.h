#ifndef ORVI_RECORDS_DOCUMENT_COLUMN_FORM_H
#define ORVI_RECORDS_DOCUMENT_COLUMN_FORM_H

#include "document/document_form.h"
#include "ui_document_column_form.h"

class QStandardItemModel;

// The form of a custom column: name, description, whether it is active,
// the script sources for the document lists and the project tree, and the
// doctypes of the lists that show it. The sources are stored as typed.
class DOCUMENT_COLUMN_form : public DOCUMENT_FORM, public Ui::DOCUMENT_COLUMN_form
{
    Q_OBJECT
public:
    explicit DOCUMENT_COLUMN_form(DOCUMENT *window);

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    QStandardItemModel *doctypesModel = nullptr;
};

#endif
