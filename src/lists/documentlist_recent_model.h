#ifndef ORVI_LISTS_DOCUMENTLIST_RECENT_MODEL_H
#define ORVI_LISTS_DOCUMENTLIST_RECENT_MODEL_H

#include "lists/documentlist_lazymodel.h"

#include <QPersistentModelIndex>
#include <QSet>

// The model of a person's or company's communication history. Top rows:
// "All communication", the contact and, for a person, its companies. A
// person row's children are its events and notes, a company row's its
// persons; every event and note met is also placed once under "All
// communication". Children are read when the view asks for them.
//
// Column 0 also keeps the row's kind: the resource path of its icon, or
// "all".
class DOCUMENTLIST_RECENT_model : public DOCUMENTLIST_LAZY_MODEL
{
    Q_OBJECT
public:
    enum RecentRoles {
        KindRole = Qt::UserRole + 4,
    };
    enum Columns { ColumnContact, ColumnDate, ColumnDescription, ColumnZones, ColumnColor, ColumnCount };

    explicit DOCUMENTLIST_RECENT_model(QObject *parent = nullptr);
    ~DOCUMENTLIST_RECENT_model() override;

    QByteArray id() const { return m_id; }

    // Read on column 0 of the index's row; the index is one of this model's.
    QByteArray rowId(const QModelIndex &index) const;
    QByteArray rowKind(const QModelIndex &index) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;

public slots:
    void reload();
    void reload(QByteArray id);

protected:
    bool readsChildren(const QByteArray &doctype) const override;

private:
    void fillCompanyRow(const QByteArray &id, int row);
    void fetchPerson(const QByteArray &id, const QModelIndex &parent);
    void fetchCompany(const QByteArray &id, const QModelIndex &parent);
    QList<QStandardItem *> makeRow(const QByteArray &id, const QByteArray &doctype, const QString &kind,
        const QString &text, bool mayHaveChildren, const QVariantMap &document, bool withDate) const;
    bool isAllRow(const QModelIndex &index) const;

    QByteArray m_id;
    QSet<QByteArray> m_allIds;
    QPersistentModelIndex m_allRow;
};

#endif
