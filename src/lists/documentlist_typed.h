#ifndef ORVI_LISTS_DOCUMENTLIST_TYPED_H
#define ORVI_LISTS_DOCUMENTLIST_TYPED_H

#include "lists/documentlist.h"

#include <QHash>

class DOCUMENTLIST_DELEGATE;

// The base of the lists by type: lists of one stored doctype read from a
// main view of "_design/lists" whose link rows name linked documents.
//
// A list by type derives from it, installs its cell types in its
// constructor (delegate()), gives its columns in setupModel(), fills the
// cells of a main row in fillCells() and implements reloadModel() as one
// call of fillTyped() with its view, key count and link columns. The linked
// names are added here: one entry a line, at most a limit of entries and
// then one line "...". Entries of linked documents whose zones the user is
// not granted, and of ids that the lookup does not hold, count towards the
// limit but add no line.
//
// Adding and opening documents stay switched off while the registry makes
// no editor window for the doctype.
class DOCUMENTLIST_TYPED : public DOCUMENTLIST
{
    Q_OBJECT
public:
    // How the entry of one linked document reads.
    enum Entry {
        EntryName, // its "name"
        EntryPerson, // "firstname surname, displayname"
    };

    // The links of one kind and the column that names them.
    struct LinkColumn
    {
        int kind = 0;
        QByteArray view; // "_design/lists/_view/companies-only"
        int column = 0;
        Entry entry = EntryName;
    };

    explicit DOCUMENTLIST_TYPED(QWidget *parent, bool chooser);
    ~DOCUMENTLIST_TYPED() override;

    // The preview of the list's doctype.
    DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent) override;

    // The entry of one linked document from its lookup value, untrimmed.
    static QString linkEntry(const QVariantMap &value, Entry entry);

protected:
    // The shared fill step over the view, with the links looked up in the
    // order given and named in their columns, at most limit names a cell.
    void fillTyped(const QByteArray &view, int keyCount, const QList<LinkColumn> &links, int limit);
    void addLinkedValue(const QList<QStandardItem *> &cells, int kind, const QVariant &value) override;

    // The delegate of the tree view, made on first use.
    DOCUMENTLIST_DELEGATE *delegate();

    // Cell helpers for fillCells(): each sets Qt::EditRole.
    static void setText(QStandardItem *cell, const QVariantMap &value, const QString &key);
    // A number as the editors write it (decimalText()); the stored value
    // stays in the document.
    static void setNumber(QStandardItem *cell, const QVariantMap &value, const QString &key);
    static void setDateTime(QStandardItem *cell, const QVariantMap &value, const QString &key);
    static void setBool(QStandardItem *cell, const QVariantMap &value, const QString &key);
    static void setZones(QStandardItem *cell, const QVariantMap &value);

private slots:
    void checkEditor();

private:
    DOCUMENTLIST_DELEGATE *m_delegate = nullptr;
    QList<LinkColumn> m_links;
    int m_limit = 0;
    // The entries counted so far for the row being built, by kind.
    const QStandardItem *m_countedRow = nullptr;
    QHash<int, int> m_counts;
};

#endif
