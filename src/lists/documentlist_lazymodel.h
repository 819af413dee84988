#ifndef ORVI_LISTS_DOCUMENTLIST_LAZYMODEL_H
#define ORVI_LISTS_DOCUMENTLIST_LAZYMODEL_H

#include "lists/documentlist_model.h"

// The base of the list models that read a row's children only when the
// view expands it (the tree list and the communication history). Column 0
// keeps the id (Qt::UserRole), whether the children were read
// (FetchedRole), the row's doctype (DoctypeRole) and whether it may have
// children (MayHaveChildrenRole). Rows carry no revision.
//
// Reloads and fetches wait for the server in nested event loops; they are
// counted, so that the busy indicator and the refresh action follow the
// outermost one and no reload removes rows under a running fetch.
class DOCUMENTLIST_LAZY_MODEL : public DOCUMENTLIST_MODEL
{
    Q_OBJECT
public:
    enum LazyRoles {
        FetchedRole = Qt::UserRole + 1,
        DoctypeRole = Qt::UserRole + 2,
        MayHaveChildrenRole = Qt::UserRole + 3,
    };

    explicit DOCUMENTLIST_LAZY_MODEL(QObject *parent = nullptr);

    // A reload or a fetch is reading the database.
    bool isBusy() const { return m_busy > 0; }

    QByteArray rowRevision(const QModelIndex &index) const override;
    QByteArray rowDoctype(const QModelIndex &index) const override;

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    // Rows are neither edited, dragged nor dropped on.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void refreshEnabled(bool enabled);

protected:
    void beginBusy();
    void endBusy();
    // Whether rows of the doctype have children to read.
    virtual bool readsChildren(const QByteArray &doctype) const = 0;

private:
    int m_busy = 0;
};

#endif
