/*
 * Fits a tree model into the common list frame. The list keeps the two row filters itself and
 * passes them to the model, both when a filter changes and when the model is made, so they may be
 * set before a model exists. A reload is left to the model, and the list then reports its end
 * through sigReloaded.
 */
#include "lists/documentlist_tree.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_tree_model.h"
#include "preview/document_preview_widget.h"
#include "widgets/mtreeview.h"

#include <QPointer>

DOCUMENTLIST_TREE::DOCUMENTLIST_TREE(QWidget *parent, bool chooser) : DOCUMENTLIST(parent, chooser)
{
    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    delegate->setColumnType(DOCUMENTLIST_TREE_model::ColumnZones, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate->setColumnType(DOCUMENTLIST_TREE_model::ColumnColor, DOCUMENTLIST_DELEGATE::ColumnColor);
    MTreeView *view = treeView();
    view->setItemDelegate(delegate);
    // Without root decoration QTreeView draws no expand marks on the top-level rows.
    view->setRootIsDecorated(true);
    view->setItemsExpandable(true);
}

DOCUMENTLIST_TREE::~DOCUMENTLIST_TREE() = default;

void DOCUMENTLIST_TREE::setProjectsOnly(bool on)
{
    // Stored first, because treeModel() is null until the model is made; createModel then applies
    // the stored value.
    m_projectsOnly = on;
    if (DOCUMENTLIST_TREE_model *tree = treeModel())
        tree->setProjectsOnly(on);
}

void DOCUMENTLIST_TREE::setCompaniesPersonsOnly(bool on)
{
    m_companiesPersonsOnly = on;
    if (DOCUMENTLIST_TREE_model *tree = treeModel())
        tree->setCompaniesPersonsOnly(on);
}

DOCUMENTLIST_TREE_model *DOCUMENTLIST_TREE::treeModel() const
{
    return qobject_cast<DOCUMENTLIST_TREE_model *>(listModel());
}

DOCUMENT *DOCUMENTLIST_TREE::createForm(QWidget *)
{
    return nullptr;
}

DOCUMENTLIST *DOCUMENTLIST_TREE::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TREE(parent, chooser);
}

DOCUMENT_PREVIEW_abstract *DOCUMENTLIST_TREE::createPreview(QWidget *parent)
{
    // Rows can be of several doctypes, so the preview is the pane that covers them all.
    return new DOCUMENT_PREVIEW_WIDGET(parent);
}

DOCUMENTLIST_MODEL *DOCUMENTLIST_TREE::createModel()
{
    auto *tree = new DOCUMENTLIST_TREE_model(this);
    tree->setProjectsOnly(m_projectsOnly);
    tree->setCompaniesPersonsOnly(m_companiesPersonsOnly);
    return tree;
}

void DOCUMENTLIST_TREE::reloadModel()
{
    // The tree reads to its end whatever the stop flag says; a stopped list
    // then goes through sigReloaded like any other.
    QPointer<DOCUMENTLIST_TREE> self(this);
    if (DOCUMENTLIST_TREE_model *tree = treeModel())
        tree->reload();
    // Emitted even when there is no model to reload. The guard skips it if the list was deleted
    // during the reload, when touching a member would be invalid.
    if (self)
        emit sigReloaded();
}
