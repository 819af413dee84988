#ifndef ORVI_STORE_IOORVI_H
#define ORVI_STORE_IOORVI_H

#include "database/message.h"
#include "database/visibleread.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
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

    // Who tells the user of a save or removal that did not finish: the store,
    // with one message, or the caller, from the answer's "title" and
    // "message".
    enum class Tell { User, Caller };

    // The outcome of a save. ok when the document and all its links are
    // stored. Otherwise error and reason of the first failure; title and
    // message for the user, which say what is stored and which links are
    // missing; id, chosen at the first attempt and given also when nothing
    // could be written; rev when the document itself is stored; document,
    // the document as it was sent; and changedElsewhere when the server
    // holds another version than the one the document was based on. Given
    // as earlier, the next save of the same document writes only what is
    // missing, and takes a conflict with what this one sent for its own
    // write.
    struct Saved
    {
        bool ok = false;
        QByteArray id;
        QByteArray rev;
        QString error;
        QString reason;
        QString title;
        QString message;
        QVariantMap document;
        bool changedElsewhere = false;
        // What was written, the server only accepted (CouchDB's 202), without
        // confirming that it holds it on as many copies as it promises; also
        // when ok, and then title and message say so.
        bool onlyAccepted = false;

        // The same as the map that save() answers: {"ok", "id", "rev"}, with
        // "only_accepted", "title" and "message" when only accepted;
        // otherwise "error" and "reason", and, for a save that got as far
        // as telling what happened, "id", "rev" (when stored), "document",
        // "title", "message", "changed_elsewhere" and "only_accepted" (when
        // true). A save refused before it began (of the document "root")
        // gives only "error" and "reason".
        QVariantMap answer() const;
        static Saved fromAnswer(const QVariantMap &answer);
    };

    // What the user is told of a document write that the server only
    // accepted (CouchDB's 202) and what to do about it, after the sentence
    // that says what was written.
    static QString notConfirmedText();

    // Saving (ioorvi_save.cpp).
    // dropped: ids that the caller's relation lists held when loaded and
    // hold no more. Their parents are read beside the document's links
    // instead of after them (an id that is no longer linked costs nothing
    // else; a link dropped that the caller did not know of is read after).
    static Saved saveDocument(const QVariantMap &doc, Tell tell, const Saved &earlier,
        const QList<QByteArray> &dropped = QList<QByteArray>());
    static Saved saveDocument(const QVariantMap &doc, Tell tell = Tell::User);
    // The same save, answered as a map (Saved::answer()).
    static QVariantMap save(const QVariantMap &doc, Tell tell = Tell::User,
        const QVariantMap &earlier = QVariantMap(), const QList<QByteArray> &dropped = QList<QByteArray>());
    // Completes the saves of new documents with files that a kill or a
    // crash cut short between the document and its links, as marks that
    // such a save leaves tell (ioorvi_cutsaves.cpp): the document found
    // stored gets its parent and relations; the user is told, in one
    // message, which were completed, which were not, and which never
    // reached the server. For the program's start.
    static void finishCutSaves();
    static void saveParentLink(QVariantMap &doc);
    static void ensureRootLink(const QVariantMap &doc);
    struct Placed;
    // Links the document under "root" when no link holds it. ok when it
    // hangs under a parent afterwards; parentId is "root" when this call
    // put it there, empty when it had a parent. removed: links to the
    // document that the caller has just deleted, which no longer hold it.
    static Placed ensureRootLink(const QByteArray &id, const QByteArray &doctype,
        const WrittenRevisions &removed = WrittenRevisions());
    static void saveLinks(const QByteArray &view, const QByteArray &doctype1, const QByteArray &doctype2,
        const QByteArray &id, const QVariantList &wanted);
    static void saveBackLinks(const QByteArray &view, const QByteArray &doctype1, const QByteArray &doctype2,
        const QVariantList &wanted, const QByteArray &id);

    // Removal (ioorvi_remove.cpp). Empty map when the document is gone,
    // or {"only_accepted": true, "title", "message"} when it is gone but
    // the server only accepted a deletion (202); otherwise "error" and
    // "reason" of the failure, and "title" and "message" for the user. So
    // the document is gone exactly when the answer holds no "error". Links
    // are changed before the document goes and put back when it cannot go,
    // so a failure leaves the document in the tree; what could not be put
    // back is named in the message.
    static QVariantMap remove(
        const QByteArray &id, const QByteArray &rev, bool recursive, Tell tell = Tell::User);
    // What the user is told of removals the server only accepted, naming
    // the documents (as the messages name them): for a caller that removes
    // several and tells once.
    static MESSAGE removalsNotConfirmed(const QStringList &names);

    // Project tree (ioorvi_tree.cpp). Each answers whether the document
    // now hangs under the parent chosen for it, and which parent that is;
    // for a copy, id is the copy's. A move that cannot take the document
    // from its old parent takes it from the new one again and tells the
    // user, so it never ends under both.
    struct Placed
    {
        bool ok = false;
        QByteArray parentId;
        QByteArray parentDoctype;
        QByteArray id;
        QString reason; // why not, when not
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

    // Server logins (ioorvi_login.cpp). removeLogin() takes the login out
    // of the working database (its user document and its rights) and off
    // the server; it opens no window: ok, or the title and reason of the
    // message the caller shows. A step that fails does not stop the next.
    struct LoginRemoval
    {
        bool ok = false;
        QString title;
        QString reason;
    };
    static LoginRemoval removeLogin(const QByteArray &login);
    // Whether a login may be used as a name on the server and in a path:
    // not empty, no ":" and no control characters.
    static bool loginAcceptable(const QString &login);
    // One half ("admins" or "members") of a security object with login
    // added at the end or removed. The other names keep their order, each
    // once; "roles" and any other field of the half stay as they were.
    static QVariantMap setSecurityName(const QVariantMap &side, const QByteArray &login, bool add);
};

#endif
