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
// saves back to all three; the "id" it loads is the login.
class DOCUMENT_USER : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_USER(QWidget *parent = nullptr);
    QString settingsName() const override;

    // One half ("admins" or "members") of a security object with login
    // added at the end or removed. The other names keep their order, each
    // once; "roles" and any other field of the half stay as they were.
    static QVariantMap setSecurityName(const QVariantMap &side, const QByteArray &login, bool add);
    // Whether a login may be used as a name on the server and in a path:
    // not empty, no ":" and no control characters.
    static bool loginAcceptable(const QString &login);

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
};

#endif
