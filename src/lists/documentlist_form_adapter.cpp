/*
 * Puts a document list into a form as the editor of one relation and keeps the ids it was given,
 * so that saving can tell an edited set from an untouched one. setDoctype() has to come before
 * setFilter(), because ids given earlier stay in the adapter and are not handed to a list created
 * later.
 */
#include "lists/documentlist_form_adapter.h"

#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "store/document_plugins.h"

#include <QVBoxLayout>

DOCUMENTLIST_FORM_ADAPTER::DOCUMENTLIST_FORM_ADAPTER(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

DOCUMENTLIST_FORM_ADAPTER::~DOCUMENTLIST_FORM_ADAPTER() = default;

DOCUMENTLIST *DOCUMENTLIST_FORM_ADAPTER::list() const
{
    return m_list;
}

void DOCUMENTLIST_FORM_ADAPTER::setDoctype(const QByteArray &doctype)
{
    m_list = DOCUMENT_PLUGINS::createList(doctype, this, false);
    if (m_list)
        layout()->addWidget(m_list);
}

void DOCUMENTLIST_FORM_ADAPTER::setFilter(const QVariantList &ids)
{
    m_known = true;
    if (!m_list) {
        // Without a list the ids are only kept, each once, and given back
        // unchanged: saving must not drop the relation for want of a list.
        m_given.clear();
        for (const QVariant &id : ids) {
            if (!m_given.contains(id))
                m_given.append(id);
        }
        return;
    }
    m_list->setFilter(ids);
    // Read back from the list, so that filterChanged() compares two sets in the list's own form.
    m_given = m_list->filter();
}

void DOCUMENTLIST_FORM_ADAPTER::setFilter(const QVariantMap &document, const QString &key)
{
    // A new document (an empty map) has no links to lose.
    const bool known = document.isEmpty() || document.contains(key);
    // This call sets m_known to true, so the result of the key test can only be stored after it.
    setFilter(document.value(key).toList());
    m_known = known;
}

QVariantList DOCUMENTLIST_FORM_ADAPTER::filter() const
{
    // The QPointer turns null when the list is destroyed; the ids given last then answer.
    return m_list ? m_list->filter() : m_given;
}

bool DOCUMENTLIST_FORM_ADAPTER::filterChanged() const
{
    const QVariantList now = filter();
    if (now.size() != m_given.size())
        return true;
    // The order does not count: 1, 2 against 2, 1 is unchanged, while 1, 3 against 1, 2 has the
    // same size but fails on 3.
    for (const QVariant &id : now) {
        if (!m_given.contains(id))
            return true;
    }
    return false;
}

void DOCUMENTLIST_FORM_ADAPTER::writeFilter(QVariantMap &map, const QString &key) const
{
    if (!m_known && !filterChanged())
        return;
    map.insert(key, filter());
}

bool DOCUMENTLIST_FORM_ADAPTER::dropMimeData(const QMimeData *data)
{
    if (!m_list || !m_list->listModel())
        return false;
    return m_list->listModel()->dropMimeData(data, Qt::CopyAction, 0, 0, QModelIndex());
}

bool DOCUMENTLIST_FORM_ADAPTER::isLoaded() const
{
    return m_list && m_list->isLoaded();
}

void DOCUMENTLIST_FORM_ADAPTER::reload()
{
    if (m_list)
        m_list->reload();
}
