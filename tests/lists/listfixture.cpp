#include "listfixture.h"

#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "testsupport.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QScopedPointer>
#include <QTest>

namespace ListFixture {

void bulk(const StoreDb &db, const QVariantList &docs)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(db.name));
    QVariantMap body;
    body.insert(QStringLiteral("docs"), docs);
    request->post(QByteArrayLiteral("_bulk_docs"), body);
    QVERIFY2(request->body.startsWith('['), request->body.left(300).constData());
    QVERIFY2(!request->body.contains("\"error\""), request->body.left(300).constData());
}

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

QVariantList zones(const QStringList &ids)
{
    QVariantList list;
    for (const QString &id : ids)
        list.append(id);
    return list;
}

void grantZones(StoreDb &db, const QStringList &allZones, const QStringList &userZones)
{
    if (!orvi::zonesCache)
        orvi::zonesCache = new ZONES_CACHE(QCoreApplication::instance());
    if (!orvi::userCache)
        orvi::userCache = new USER_CACHE(QCoreApplication::instance());
    QVariantList docs;
    for (const QString &zone : allZones) {
        QVariantMap fields;
        fields.insert(QStringLiteral("name"), QStringLiteral("Zone ") + zone);
        fields.insert(QStringLiteral("color"), QStringLiteral("#336699"));
        docs.append(doc(zone.toUtf8(), "zone", fields));
    }
    QVariantMap user;
    user.insert(QStringLiteral("login"), QStringLiteral("me"));
    user.insert(QStringLiteral("person"), QStringLiteral("me"));
    user.insert(QStringLiteral("zone"), zones(userZones));
    docs.append(doc("user-me", "user", user));
    bulk(db, docs);
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

void dropZoneCaches()
{
    delete orvi::userCache;
    orvi::userCache = nullptr;
    delete orvi::zonesCache;
    orvi::zonesCache = nullptr;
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

} // namespace ListFixture
