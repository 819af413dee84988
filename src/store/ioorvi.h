#ifndef ORVI_STORE_IOORVI_H
#define ORVI_STORE_IOORVI_H

#include <QByteArray>
#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

// The document store. Static functions only: each call makes its own
// REQUEST objects, runs its requests one after another in the caller's
// thread and keeps nothing between calls. Failed requests are reported by
// REQUEST itself.
//
// A loaded document carries its relation lists (see RELATION_LISTS); a save
// turns them back into link documents. A list whose key is missing from a
// saved map is left as it is in the database, so a load whose relation view
// failed leaves that key out rather than reporting an empty list.
class IOORVI
{
    Q_DECLARE_TR_FUNCTIONS(IOORVI)

public:
    IOORVI() = delete;

    // Reading (ioorvi.cpp).
    static QVariantMap load(const QByteArray &id, const QByteArray &rev = QByteArray());
    static QVariantList view(const QByteArray &name, const QByteArray &key);
    static QByteArray jsonId(const QByteArray &id);
    // The export form of a document (one line of the dump format); empty
    // when the document or an attachment could not be read.
    static QByteArray exportJson(const QByteArray &id, const QByteArray &rev = QByteArray());

    // Saving (ioorvi_save.cpp).
    static QVariantMap save(const QVariantMap &doc);
    static void saveParentLink(QVariantMap &doc);
    static void ensureRootLink(const QVariantMap &doc);
    static void ensureRootLink(const QByteArray &id, const QByteArray &doctype);
    static void saveLinks(const QByteArray &view, const QByteArray &doctype1, const QByteArray &doctype2,
                          const QByteArray &id, const QVariantList &wanted);
    static void saveBackLinks(const QByteArray &view, const QByteArray &doctype1, const QByteArray &doctype2,
                              const QVariantList &wanted, const QByteArray &id);

    // Removal (ioorvi_remove.cpp). Empty map on success, the refusing
    // answer otherwise.
    static QVariantMap remove(const QByteArray &id, const QByteArray &rev, bool recursive);

    // Project tree (ioorvi_tree.cpp). Each answers whether the document
    // now hangs under the parent chosen for it, and which parent that is;
    // for a copy, id is the copy's.
    struct Placed
    {
        bool ok = false;
        QByteArray parentId;
        QByteArray parentDoctype;
        QByteArray id;
    };
    static Placed link(const QByteArray &id, const QByteArray &doctype, const QByteArray &oldParentId,
                       const QByteArray &oldParentDoctype, const QByteArray &newParentId,
                       const QByteArray &newParentDoctype);
    static Placed move(const QByteArray &id, const QByteArray &doctype, const QByteArray &oldParentId,
                       const QByteArray &oldParentDoctype, const QByteArray &newParentId,
                       const QByteArray &newParentDoctype);
    static Placed copy(const QByteArray &id, const QByteArray &doctype, const QByteArray &oldParentId,
                       const QByteArray &oldParentDoctype, const QByteArray &newParentId,
                       const QByteArray &newParentDoctype);

    // Server logins (ioorvi_login.cpp).
    static void removeLogin(const QByteArray &login);
    // Whether a login may be used as a name on the server and in a path:
    // not empty, no ":" and no control characters.
    static bool loginAcceptable(const QString &login);
    // One half ("admins" or "members") of a security object with login
    // added at the end or removed. The other names keep their order, each
    // once; "roles" and any other field of the half stay as they were.
    static QVariantMap setSecurityName(const QVariantMap &side, const QByteArray &login, bool add);
};

#endif
