#ifndef ORVI_RECORDS_DOCUMENT_PERSON_FORM_H
#define ORVI_RECORDS_DOCUMENT_PERSON_FORM_H

#include "document/document_form.h"
#include "lists/documentlist.h" // the relation tabs reach their lists
#include "ui_document_person_form.h"

// The form of a person: names, birthday, contacts, photo, relation tabs
// (events, tasks, timesheets, projects, notes), custom fields and
// attachments. The photo is one of the person's own attachments, named in
// "photo" ("null" when there is none).
class DOCUMENT_PERSON_form : public DOCUMENT_FORM, public Ui::DOCUMENT_PERSON_form
{
    Q_OBJECT
public:
    explicit DOCUMENT_PERSON_form(DOCUMENT *window);

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    // False when the birthday field holds text that is not a date.
    bool birthdayReadable() const;
    QWidget *birthdayField() const;

    QString photoName;

private slots:
    void slotPhotoSet();
    void slotPhotoDel();

private:
    void showPhoto(const QByteArray &bytes);
    void showPlaceholder();
};

#endif
