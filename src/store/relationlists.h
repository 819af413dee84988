#ifndef ORVI_STORE_RELATIONLISTS_H
#define ORVI_STORE_RELATIONLISTS_H

#include <QByteArray>
#include <QList>
#include <QString>

// The relation lists of the nine doctypes that have them: for each list its
// key in a loaded document, the related doctype, the relation view that fills
// it and the side the saved document takes in a link that a save creates.
// Facts of the document store; the document-type registry does not own them.
class RELATION_LISTS
{
public:
    struct Entry
    {
        QString key; // "persons", "parents", ...
        QByteArray doctype; // the related doctype
        QByteArray view; // relation view in "_design/lists"
        bool documentIsId1; // new links: the saved document is id1 (else id2)
        int saveOrder; // position in which a save handles the list
    };

    RELATION_LISTS() = delete;

    // The lists of doctype in the order a load adds them; empty for a
    // doctype without relation lists.
    static QList<Entry> of(const QString &doctype);
    // The same lists in the order a save handles them.
    static QList<Entry> inSaveOrder(const QString &doctype);
    // Whether doctype is one of the nine with relation lists.
    static bool hasLists(const QString &doctype);
};

#endif
