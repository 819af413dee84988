#ifndef ORVI_RECORDS_DOCUMENT_USER_FORM_H
#define ORVI_RECORDS_DOCUMENT_USER_FORM_H

#include "document/document_form.h"
#include "ui_document_user_form.h"

// The form of a login: zones, login name (fixed once stored), password
// typed twice, person and the administrator box. The password is handed
// to the window's save alone; it never enters the user map, so printing,
// mailing and saving as a file never see it.
class DOCUMENT_USER_form : public DOCUMENT_FORM, public Ui::DOCUMENT_USER_form
{
    Q_OBJECT
public:
    explicit DOCUMENT_USER_form(DOCUMENT *window);

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    QString password() const;
    bool passwordsMatch() const;
    void showPerson(const QByteArray &id);

    QByteArray personId;
    QByteArray usersId;
    QByteArray usersRev;
    QByteArray userId;
    QByteArray userRev;

private slots:
    void slotPersonSelect();
};

#endif
