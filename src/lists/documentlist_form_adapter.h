#ifndef ORVI_LISTS_DOCUMENTLIST_FORM_ADAPTER_H
#define ORVI_LISTS_DOCUMENTLIST_FORM_ADAPTER_H

#include "document/formdroptarget.h"
#include "document/lazyloaded.h"

#include <QByteArray>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class DOCUMENTLIST;
class QMimeData;

// A document list inside a form, editing one relation list of the document
// ("persons", "projects", ...) in filter mode. The form's constructor calls
// setDoctype(); fromMap() hands the relation over with setFilter(map, key);
// toMap() writes it back with writeFilter(map, key). The list is read when
// its tab page is first shown (the form base's lazy loading).
//
// A relation that the loaded map did not carry (its view could not be
// read) is not known, so the store must leave its links alone: writeFilter
// leaves it out of the saved map unless the user changed the set.
//
// A drop on the form reaches the list (FormDropTarget) unless the form
// calls setTakesDrops(false) for it.
class DOCUMENTLIST_FORM_ADAPTER : public QWidget, public LazyLoaded, public FormDropTarget
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_FORM_ADAPTER(QWidget *parent = nullptr);
    ~DOCUMENTLIST_FORM_ADAPTER() override;

    void setDoctype(const QByteArray &doctype);
    void setFilter(const QVariantList &ids);
    QVariantList filter() const;
    bool dropMimeData(const QMimeData *data) override;
    bool takesDrops() const override { return m_takesDrops; }
    void setTakesDrops(bool takes) { m_takesDrops = takes; }
    bool isLoaded() const;
    void reload();

    // The relation key of a loaded document; a missing key is remembered.
    void setFilter(const QVariantMap &document, const QString &key);
    // Writes the set under key unless the loaded document lacked the key
    // and the set is unchanged.
    void writeFilter(QVariantMap &map, const QString &key) const;
    // Whether the set differs from the one given last by setFilter().
    bool filterChanged() const;

    DOCUMENTLIST *list() const;

    bool isLazyLoaded() const override { return isLoaded(); }
    void lazyLoad() override { reload(); }

private:
    QPointer<DOCUMENTLIST> m_list;
    QVariantList m_given;
    bool m_known = true;
    bool m_takesDrops = true;
};

#endif
