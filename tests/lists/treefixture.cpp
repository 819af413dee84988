/*
 * Makes document maps for tree tests, writes two ready-made graphs of documents and links through
 * ListDb::bulk(), and looks up rows in a model. doc() and link() return complete documents, while
 * person(), named() and note() return just the fields to hand to doc(). Each graph contains a
 * doubled link and a link to the id "gone", which has no document. texts(), ids() and find() look
 * at the direct children of one parent, not at deeper levels.
 */
#include "treefixture.h"

#include "listfixture.h"

#include <QAbstractItemModel>

namespace TreeFixture {

QVariantMap doc(const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields)
{
    // Works on a copy, and the inserts come last, so "_id" and "doctype" replace entries of the
    // same name in the fields.
    QVariantMap d = fields;
    d.insert(QStringLiteral("_id"), QString::fromUtf8(id));
    d.insert(QStringLiteral("doctype"), QString::fromUtf8(doctype));
    return d;
}

QVariantMap link(
    const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2, const QByteArray &doctype2)
{
    // No "_id" is set, so the id is left to the server, and two equal links in one bulk write do
    // not clash.
    QVariantMap d;
    d.insert(QStringLiteral("doctype"), QStringLiteral("link"));
    d.insert(QStringLiteral("id1"), QString::fromUtf8(id1));
    d.insert(QStringLiteral("doctype1"), QString::fromUtf8(doctype1));
    d.insert(QStringLiteral("id2"), QString::fromUtf8(id2));
    d.insert(QStringLiteral("doctype2"), QString::fromUtf8(doctype2));
    return d;
}

QVariantMap person(const QString &first, const QString &sur)
{
    QVariantMap f;
    f.insert(QStringLiteral("firstname"), first);
    f.insert(QStringLiteral("surname"), sur);
    return f;
}
QVariantMap named(const QString &name)
{
    QVariantMap f;
    f.insert(QStringLiteral("name"), name);
    return f;
}
QVariantMap note(const QString &name, const QString &icon)
{
    QVariantMap f = named(name);
    // An empty icon leaves the key out, so the note has no "icon" field at all.
    if (!icon.isEmpty())
        f.insert(QStringLiteral("icon"), icon);
    f.insert(QStringLiteral("description"), QStringLiteral("About ") + name);
    return f;
}

void writeProjectTree(ListDb &db)
{
    QVariantMap p2 = named(QStringLiteral("Bridge"));
    p2.insert(QStringLiteral("idnumber"), QStringLiteral("B-7"));
    p2.insert(QStringLiteral("color"), QStringLiteral("#00ff00"));
    // Three levels: root holds p1, p2, c1 and n2; p2 holds p3, n1, e1, f1 and t1; p3 holds t2.
    // Seven links start at p2 but lead to five existing documents, since n1 is linked twice and
    // "gone" is missing. Only p2 has an idnumber and a color.
    db.bulk({ doc("p1", "project", named(QStringLiteral("Alpha"))), doc("p2", "project", p2),
        doc("p3", "project", named(QStringLiteral("Pier"))),
        doc("n1", "note", named(QStringLiteral("Minutes"))),
        doc("e1", "person", person(QStringLiteral("Eva"), QStringLiteral("Malá"))),
        doc("f1", "file", named(QStringLiteral("Plan.pdf"))),
        doc("t1", "task", named(QStringLiteral("Survey"))), doc("t2", "task", named(QStringLiteral("Piles"))),
        doc("c1", "company", named(QStringLiteral("Loose Ltd"))),
        doc("n2", "note", named(QStringLiteral("Stray"))), link("root", "project", "p1", "project"),
        link("root", "project", "p2", "project"), link("root", "project", "c1", "company"),
        link("root", "project", "n2", "note"), link("p2", "project", "p3", "project"),
        link("p2", "project", "n1", "note"), link("p2", "project", "n1", "note"),
        link("p2", "project", "e1", "person"), link("p2", "project", "f1", "file"),
        link("p2", "project", "t1", "task"), link("p2", "project", "gone", "note"),
        link("p3", "project", "t2", "task") });
}

void writeContacts(ListDb &db)
{
    QVariantMap event = named(QStringLiteral("Kick-off"));
    event.insert(QStringLiteral("datetime"), QStringLiteral("2014-05-29T07:11:20"));
    event.insert(QStringLiteral("color"), QStringLiteral("#ff0000"));
    // Links run both ways, so the neighbours of a document show only when id1 and id2 are both
    // followed. Ten links touch pa, yet they lead to seven existing documents: ca is linked twice,
    // n1 once in each direction, and "gone" is missing, which leaves ca, cb, e1, n1, m1, x1 and
    // n3. The note n3 also belongs to pb. Of the two events only e1 has a datetime and a color,
    // and x1 is the note without an icon.
    db.bulk({ doc("pa", "person", person(QStringLiteral("Anna"), QStringLiteral("Bell"))),
        doc("pb", "person", person(QStringLiteral("Ben"), QStringLiteral("Cole"))),
        doc("pc", "person", person(QStringLiteral("Cyril"), QStringLiteral("Dee"))),
        doc("ca", "company", named(QStringLiteral("Acme"))),
        doc("cb", "company", named(QStringLiteral("Bolt"))), doc("e1", "event", event),
        doc("n1", "note", note(QStringLiteral("Call back"), QStringLiteral("note"))),
        doc("m1", "note", note(QStringLiteral("Offer"), QStringLiteral("email"))),
        doc("x1", "note", note(QStringLiteral("Loose"), QString())),
        doc("n3", "note", note(QStringLiteral("Shared"), QStringLiteral("meeting"))),
        doc("m2", "note", note(QStringLiteral("Invoice"), QStringLiteral("email"))),
        doc("ce", "event", named(QStringLiteral("Acme party"))), link("pa", "person", "ca", "company"),
        link("pa", "person", "ca", "company"), link("cb", "company", "pa", "person"),
        link("ca", "company", "pb", "person"), link("cb", "company", "pc", "person"),
        link("pa", "person", "e1", "event"), link("n1", "note", "pa", "person"),
        link("pa", "person", "n1", "note"), link("pa", "person", "m1", "note"),
        link("pa", "person", "x1", "note"), link("pa", "person", "n3", "note"),
        link("pa", "person", "gone", "note"), link("pb", "person", "m2", "note"),
        link("pb", "person", "n3", "note"), link("ca", "company", "ce", "event") });
}

QStringList texts(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList result;
    for (int r = 0; r < model.rowCount(parent); ++r)
        result.append(model.index(r, 0, parent).data().toString());
    // Sorted by plain string comparison, so the result does not depend on the row order of the
    // model and cannot be used to test that order.
    result.sort();
    return result;
}

QStringList ids(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList result;
    for (int r = 0; r < model.rowCount(parent); ++r)
        result.append(QString::fromUtf8(model.index(r, 0, parent).data(Qt::UserRole).toByteArray()));
    // The ids are sorted on their own, so an entry here need not belong to the entry of texts() at
    // the same position.
    result.sort();
    return result;
}

// To go down a level, pass the index found as the next parent. Check it with isValid() first: an
// invalid index as parent means the top level, so a failed lookup would quietly continue there.
// The index is not persistent and should not be kept across changes to the model.
QModelIndex find(const QAbstractItemModel &model, const QModelIndex &parent, const QByteArray &id)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (index.data(Qt::UserRole).toByteArray() == id)
            return index;
    }
    return QModelIndex();
}

} // namespace TreeFixture
