#ifndef ORVI_LISTS_DOCUMENTLIST_TREE_H
#define ORVI_LISTS_DOCUMENTLIST_TREE_H

#include "lists/documentlist.h"

class DOCUMENTLIST_TREE_model;

// The list of the registry key "tree": the projects under "root" and,
// expanded, everything linked under them, read one level at a time. A light
// list for picking documents; it opens no editor windows of its own. Its
// rows carry no revision, so the current row's document is always shown in
// its current revision.
class DOCUMENTLIST_TREE : public DOCUMENTLIST
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_TREE(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_TREE() override;

    // Leave out every row that is not a project. Set before the list's
    // deferred set-up, the model is made with it.
    void setProjectsOnly(bool on);
    bool projectsOnly() const { return m_projectsOnly; }
    // Leave out every row that is neither a company nor a person.
    void setCompaniesPersonsOnly(bool on);
    bool companiesPersonsOnly() const { return m_companiesPersonsOnly; }

    DOCUMENT *createForm(QWidget *parent) override;
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    DOCUMENT_PREVIEW_abstract *createPreview(QWidget *parent) override;
    DOCUMENTLIST_MODEL *createModel() override;
    QString doctype() override { return QStringLiteral("project"); }

    DOCUMENTLIST_TREE_model *treeModel() const;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *) override { }

private:
    bool m_projectsOnly = false;
    bool m_companiesPersonsOnly = false;
};

#endif
