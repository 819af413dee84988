#ifndef ORVI_PREFERENCES_PREFERENCES_DATABASE_H
#define ORVI_PREFERENCES_PREFERENCES_DATABASE_H

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QVariantMap>

class REQUEST;

namespace Ui {
class PREFERENCES_database;
}

// The modal dialog that edits one database entry. Besides the fields it
// talks to the server typed into it: it picks the owner among that
// database's persons, tests a server administrator and creates one on a
// server that has none. Nothing it does is stored; the caller reads the
// fields back when the dialog was accepted.
class PREFERENCES_database : public QDialog
{
    Q_OBJECT
public:
    explicit PREFERENCES_database(QWidget *parent);
    ~PREFERENCES_database() override;

    QString hostname() const;
    void setHostname(const QString &hostname);
    int port() const;
    void setPort(int port);
    QString database() const;
    void setDatabase(const QString &database);
    bool ssl() const;
    void setSsl(bool ssl);
    QString user() const;
    void setUser(const QString &user);
    QString password() const;
    void setPassword(const QString &password);
    QString srvadmuser() const;
    void setSrvadmuser(const QString &user);
    QString srvadmpassword() const;
    void setSrvadmpassword(const QString &password);
    QByteArray owner() const;
    // Stores the owner id and shows the owner's name, read from the typed
    // database: set the host, port and database first.
    void setOwner(const QByteArray &id);

private slots:
    void slotOwnerSelect();
    void slotTestServerAdmin();
    void slotSetServerAdmin();

private:
    // Whether the typed host, port and database name one; otherwise the
    // owner is looked up in the working database.
    bool hasTypedDatabase() const;
    // Points request at the typed server (database name left empty) without
    // credentials, silent and without the credentials prompt.
    void useTypedServer(REQUEST *request) const;
    // The "_session" answer for the typed server administrator.
    QVariantMap session(const QString &user, const QString &password) const;
    // Empty when the session names user as a server administrator, else a
    // map with the "error" and "reason" to show.
    static QVariantMap adminCheck(const QVariantMap &session, const QString &user);
    bool refuseEmptyAdmin(const QString &title);

    Ui::PREFERENCES_database *ui;
    QByteArray m_owner;
};

#endif
