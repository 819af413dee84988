#ifndef ORVI_LISTS_DOCUMENTLIST_TREE_MODEL_H
#define ORVI_LISTS_DOCUMENTLIST_TREE_MODEL_H

#include "lists/documentlist_model.h"

#include <QIcon>
#include <QPersistentModelIndex>
#include <QSet>

class REQUEST;

// The model of the tree list: the projects linked under "root" and, when a
// row is expanded, the documents linked under that row, one level at a
// time. Column 0 keeps the id (Qt::UserRole), whether the row's children
// were read (FetchedRole), its doctype (DoctypeRole) and whether it may
// have children (MayHaveChildrenRole). Rows carry no revision.
class DOCUMENTLIST_TREE_model : public DOCUMENTLIST_MODEL
{
    Q_OBJECT
public:
    enum Roles {
        FetchedRole = Qt::UserRole + 1,
        DoctypeRole = Qt::UserRole + 2,
        MayHaveChildrenRole = Qt::UserRole + 3,
    };
    enum Columns { ColumnName, ColumnIdNumber, ColumnZones, ColumnColor, ColumnCount };

    explicit DOCUMENTLIST_TREE_model(QObject *parent = nullptr);
    ~DOCUMENTLIST_TREE_model() override;

    void setProjectsOnly(bool on) { m_projectsOnly = on; }
    bool projectsOnly() const { return m_projectsOnly; }
    void setCompaniesPersonsOnly(bool on) { m_companiesPersonsOnly = on; }
    bool companiesPersonsOnly() const { return m_companiesPersonsOnly; }

    // A reload or a fetch is reading the database.
    bool isBusy() const { return m_busy > 0; }

    QByteArray rowRevision(const QModelIndex &index) const override;
    QByteArray rowDoctype(const QModelIndex &index) const override;
    QString rowText(const QModelIndex &index) const;
    QIcon rowIcon(const QModelIndex &index) const;
    // Appends the document id under parent unless the parent's children are
    // still to be read, the id is there already or the user may not see it.
    void addChild(const QModelIndex &parent, const QByteArray &id);

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

public slots:
    void reload();

signals:
    void refreshEnabled(bool enabled);

private:
    void beginBusy();
    void endBusy();
    // The ids linked under id, read in pages of links-from-me; with
    // projectsOnly only the linked projects.
    QSet<QByteArray> linkedIds(REQUEST &request, const QByteArray &id, bool projectsOnly);
    void addRows(const QSet<QByteArray> &ids, const QPersistentModelIndex &parent);
    QStandardItem *parentItem(const QPersistentModelIndex &parent) const;
    QList<QStandardItem *> makeRow(const QByteArray &id, const QByteArray &doctype, const QString &name,
        const QVariantMap &values) const;
    static bool isHolder(const QByteArray &doctype);

    int m_busy = 0;
    bool m_projectsOnly = true;
    bool m_companiesPersonsOnly = false;
};

#endif
