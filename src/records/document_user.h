#ifndef ORVI_RECORDS_DOCUMENT_USER_H
#define ORVI_RECORDS_DOCUMENT_USER_H

#include "document/document.h"

#include <QVariantMap>

class DOCUMENT_USER_form;
class REQUEST;

// The editor of one login of the server. A user lives in three places: the
// server's user record ("_users", name and password), the working
// database's security object (members, and admins when ticked) and a user
// document (login, person, zones). The window loads from all three and
// saves back to all three; the "id" it loads is the login. What a login may
// be and how it enters the security object are the store's rules
// (IOORVI::loginAcceptable, IOORVI::setSecurityName).
class DOCUMENT_USER : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_USER(QWidget *parent = nullptr);
    QString settingsName() const override;

    DOCUMENT_USER_form *userForm = nullptr;

public slots:
    void slotLoad(const QByteArray &login, const QByteArray &rev = QByteArray()) override;

protected slots:
    void slotSave() override;
    void slotDelete() override;

private:
    // The server administrator's connection to the working database, or
    // false when the user declined to send its credentials in clear.
    bool prepareAdmin(REQUEST *admin);
    void failLoad(const QString &what);
    void failSave(const QString &what, const QStringList &written);

    // The login's user document as loaded; empty when it has none yet.
    QVariantMap storedUser;
};

#endif
