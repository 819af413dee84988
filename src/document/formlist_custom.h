#ifndef ORVI_DOCUMENT_FORMLIST_CUSTOM_H
#define ORVI_DOCUMENT_FORMLIST_CUSTOM_H

#include "document/formlist.h"
#include "document/lazyloaded.h"

#include <QItemDelegate>
#include <QSet>
#include <QString>

// The "custom" list of a document: fields the users define themselves, each
// with a description, a scope (local or global), a type and a value. When
// the tab that holds it is first shown, the global fields that any stored
// document uses are added, empty, unless this document has a field of that
// description; an empty field is never stored.
//
// Columns: 0 description, 1 scope (Qt::UserRole the flag), 2 type (Qt::UserRole
// the stored code), 3 value. Values loaded from a document stay text; values
// entered through the delegate take their type's form (bool, double,
// QDateTime, text).
class FORMLIST_CUSTOM : public FORMLIST, public LazyLoaded
{
    Q_OBJECT
public:
    explicit FORMLIST_CUSTOM(QWidget *parent = nullptr);

    void setValue(const QVariant &list) override;
    QVariant value() override;
    void createModel() override;
    QString listName() override;

    bool isLazyLoaded() const override;
    void lazyLoad() override;
    void loadGlobalFields();

    // The shown names of a type code ("Other" for any but the four) and of
    // the scope flag.
    static QString typeName(const QString &code);
    static QString scopeName(bool global);

    bool globalFieldsLoaded = false;
    QSet<QString> ownDescriptions;
};

// Gives each column, and in the value column each type, its own editor and
// drawing. The date format index is read at construction and shared by all
// delegates of this class.
class FORMLIST_CUSTOM_delegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit FORMLIST_CUSTOM_delegate(QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    static int s_dateFormat;
};

#endif
