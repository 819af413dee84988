#ifndef ORVI_LISTS_DOCUMENTLIST_MODEL_H
#define ORVI_LISTS_DOCUMENTLIST_MODEL_H

#include <QList>
#include <QStandardItemModel>

// The item model behind every document list. Rows are documents: column 0
// carries the id under Qt::UserRole and, for lists that mix doctypes, the
// row's doctype under Qt::UserRole + 1. Cells are never edited in place.
//
// Documents travel out of and into lists by drag and drop and the clipboard
// as "app-orvi/<doctype>id" entries: a sequence of byte arrays as
// QDataStream writes them, each the JSON text ["id","parent","parenttype"].
class DOCUMENTLIST_MODEL : public QStandardItemModel
{
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole,
        // The row's own doctype for dragging; the list base reads the same
        // role as the row's revision.
        ExtraRole = Qt::UserRole + 1,
    };

    explicit DOCUMENTLIST_MODEL(QObject *parent = nullptr);
    ~DOCUMENTLIST_MODEL() override;

    void setDoctype(const QByteArray &doctype);
    QByteArray doctype() const { return m_doctype; }
    QString mimeType() const { return m_mimeType; }

    // What a row carries besides its cells. The default reads column 0's
    // ExtraRole; models whose rows carry no revision override them.
    virtual QByteArray rowRevision(const QModelIndex &index) const;
    virtual QByteArray rowDoctype(const QModelIndex &index) const;

    QStringList mimeTypes() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

    // Replaces every row by the given ones (one list of cells per row) in
    // one model reset, without a signal per row.
    void replaceRows(const QList<QList<QStandardItem *>> &rows);
    // Adds the given rows after the last one in one insertion, without a
    // signal per row.
    void appendRows(const QList<QList<QStandardItem *>> &rows);

    // One item of the drag payload: the JSON text of [id, parent, parenttype].
    static QByteArray dragItem(const QByteArray &id, const QByteArray &parent = QByteArray(),
        const QByteArray &parentDoctype = QByteArray());
    // The ids of a payload in order, each once; empty and unreadable items
    // are skipped.
    static QList<QByteArray> readDragIds(const QByteArray &payload);
    // The payload of the given items.
    static QByteArray dragPayload(const QList<QByteArray> &items);

signals:
    void droppedId(QList<QByteArray> ids);

private:
    QString m_mimeType;
    QByteArray m_doctype;
};

#endif
