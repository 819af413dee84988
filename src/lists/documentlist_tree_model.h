#ifndef ORVI_LISTS_DOCUMENTLIST_TREE_MODEL_H
#define ORVI_LISTS_DOCUMENTLIST_TREE_MODEL_H

#include "lists/documentlist_lazymodel.h"

#include <QIcon>
#include <QPersistentModelIndex>
#include <QSet>

class REQUEST;

// The model of the tree list: the projects linked under "root" and, when a
// row is expanded, the documents linked under that row, one level at a
// time.
class DOCUMENTLIST_TREE_model : public DOCUMENTLIST_LAZY_MODEL
{
    Q_OBJECT
public:
    enum Columns { ColumnName, ColumnIdNumber, ColumnZones, ColumnColor, ColumnCount };

    explicit DOCUMENTLIST_TREE_model(QObject *parent = nullptr);
    ~DOCUMENTLIST_TREE_model() override;

    void setProjectsOnly(bool on) { m_projectsOnly = on; }
    bool projectsOnly() const { return m_projectsOnly; }
    void setCompaniesPersonsOnly(bool on) { m_companiesPersonsOnly = on; }
    bool companiesPersonsOnly() const { return m_companiesPersonsOnly; }

    QString rowText(const QModelIndex &index) const;
    QIcon rowIcon(const QModelIndex &index) const;
    // Appends the document id under parent unless the parent's children are
    // still to be read, the id is there already or the user may not see it.
    void addChild(const QModelIndex &parent, const QByteArray &id);

    void fetchMore(const QModelIndex &parent) override;

public slots:
    void reload();

protected:
    bool readsChildren(const QByteArray &doctype) const override;

private:
    // The ids linked under id, read in pages of links-from-me; with
    // projectsOnly only the linked projects.
    QSet<QByteArray> linkedIds(REQUEST &request, const QByteArray &id, bool projectsOnly);
    void addRows(const QSet<QByteArray> &ids, const QPersistentModelIndex &parent);
    QStandardItem *parentItem(const QPersistentModelIndex &parent) const;
    QList<QStandardItem *> makeRow(const QByteArray &id, const QByteArray &doctype, const QString &name,
        const QVariantMap &values) const;

    bool m_projectsOnly = true;
    bool m_companiesPersonsOnly = false;
};

#endif
