#include "treefixture.h"


#include <QAbstractItemModel>

namespace TreeFixture {

QVariantMap doc(const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields)
{
    QVariantMap d = fields;
    d.insert(QStringLiteral("_id"), QString::fromUtf8(id));
    d.insert(QStringLiteral("doctype"), QString::fromUtf8(doctype));
    return d;
}

QVariantMap link(
    const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2, const QByteArray &doctype2)
{
    QVariantMap d;
    d.insert(QStringLiteral("doctype"), QStringLiteral("link"));
    d.insert(QStringLiteral("id1"), QString::fromUtf8(id1));
    d.insert(QStringLiteral("doctype1"), QString::fromUtf8(doctype1));
    d.insert(QStringLiteral("id2"), QString::fromUtf8(id2));
    d.insert(QStringLiteral("doctype2"), QString::fromUtf8(doctype2));
    return d;
}

QStringList texts(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList result;
    for (int r = 0; r < model.rowCount(parent); ++r)
        result.append(model.index(r, 0, parent).data().toString());
    result.sort();
    return result;
}

QStringList ids(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList result;
    for (int r = 0; r < model.rowCount(parent); ++r)
        result.append(QString::fromUtf8(model.index(r, 0, parent).data(Qt::UserRole).toByteArray()));
    result.sort();
    return result;
}

QModelIndex find(const QAbstractItemModel &model, const QModelIndex &parent, const QByteArray &id)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (index.data(Qt::UserRole).toByteArray() == id)
            return index;
    }
    return QModelIndex();
}

} // namespace TreeFixture
