#ifndef ORVI_LISTS_DOCUMENTLIST_USER_H
#define ORVI_LISTS_DOCUMENTLIST_USER_H

#include "database/visibleread.h"
#include "lists/documentlist_typed.h"
#include "store/ioorvi.h"

// The list of the server's logins: for each the person of its user
// document, whether it administers the working database or is a member of
// it, and its zones. The rows carry no document id: the login in column 0
// identifies them. Reading the logins needs the server administrator.
class DOCUMENTLIST_USER : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_USER(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_USER() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

    // Deletes the login: its user document, its rights on the working
    // database and its record on the server. Tells nothing itself: ok, or
    // why not.
    virtual IOORVI::LoginRemoval deleteLogin(const QByteArray &login);

protected slots:
    void slotEdit(QModelIndex index) override;
    void slotDel() override;
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Login, Name, Admin, Member, Zones, Count };
    // The login records this list has just removed, which the next read of
    // the logins must no longer show (a cluster may answer from a copy that
    // still has them).
    WrittenRevisions m_removedLogins;
};

#endif
