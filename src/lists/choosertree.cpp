/*
 * Fills a CHOOSER with the tree list, restricted to projects on request, and offers a one-call way
 * to pick a project.
 */
#include "lists/choosertree.h"

#include "lists/documentlist_tree.h"
#include "store/document_plugins.h"
#include "widgets/dialoganswerer.h"

CHOOSERTREE::CHOOSERTREE(QWidget *parent, bool projectsOnly) : CHOOSER(parent)
{
    DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList(QByteArrayLiteral("tree"), this, true);
    // Before the list's deferred set-up, so that its model is made with it.
    if (auto *tree = qobject_cast<DOCUMENTLIST_TREE *>(list))
        tree->setProjectsOnly(projectsOnly);
    setList(list);
}

CHOOSERTREE::~CHOOSERTREE() = default;

QByteArray CHOOSERTREE::chooseProject(QWidget *parent)
{
    CHOOSERTREE chooser(parent, true);
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return QByteArray();
    // value(0) gives an invalid QVariant when OK was pressed without a selection, which becomes an
    // empty id.
    return chooser.choosedIds().value(0).toByteArray();
}
