/*
 * Builds the small database that list tests run on and reads a list back the way its view shows
 * it. ListDb::initCaches() has to run before create(), because create() reloads both process-wide
 * caches through their pointers. For the list itself, fill() starts a reload and waits for its end
 * signal; column(), ids() and cell() then read the model attached to the tree view. viewRequests()
 * and keyCount() look at the request log instead, to tell how a list asked for its rows.
 */
#include "listfixture.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "lists/documentlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

void ListDb::initCaches(QObject *owner)
{
    // Each pointer is tested first, so a repeated call keeps the caches that exist and does not
    // use its owner.
    if (!orvi::zonesCache)
        orvi::zonesCache = new ZONES_CACHE(owner);
    if (!orvi::userCache)
        orvi::userCache = new USER_CACHE(owner);
}

void ListDb::create(const QString &prefix)
{
    StoreDb::create(prefix);
    put("z1", "zone", { { "name", "One" } });
    put("z2", "zone", { { "name", "Two" } });
    putPerson("me", "Me", "Myself");
    put("u1", "user", { { "login", "me" }, { "person", "me" }, { "zone", QStringList { "z1" } } });
    MSettings::instance()->setValue("db/owner", "me");
    // The caches outlive a single database, so they are read again here, after the last write; any
    // earlier and they would miss the documents above.
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

QByteArray ListDb::putPerson(
    const QByteArray &id, const QString &first, const QString &last, const QStringList &zones)
{
    QVariantMap fields { { "firstname", first }, { "surname", last } };
    // Without zones the field is left out altogether, not stored as an empty list.
    if (!zones.isEmpty())
        fields.insert("zone", zones);
    return put(id, "person", fields);
}

void ListDb::bulk(const QVariantList &docs)
{
    // The scoped pointer keeps the request alive until the wait below has returned.
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    request->post("_bulk_docs", { { "docs", docs } });
    TestSupport::waitUntilSettled(name);
}

namespace ListTest {

bool fill(DOCUMENTLIST *list)
{
    // The spy must exist before reload(), as a signal sent during that call would otherwise be
    // lost. For the same reason the count is checked before wait(), which answers only to signals
    // that come after it starts. A timeout gives false.
    QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
    list->reload();
    // Generous: a loaded machine reads slowly, and the signal ends the wait.
    return reloaded.count() > 0 || reloaded.wait(300000);
}

QStringList column(DOCUMENTLIST *list, int column)
{
    QStringList texts;
    QAbstractItemModel *proxy = list->treeView()->model();
    for (int row = 0; row < proxy->rowCount(); ++row)
        texts.append(proxy->index(row, column).data().toString());
    return texts;
}

QList<QByteArray> ids(DOCUMENTLIST *list)
{
    QList<QByteArray> result;
    QAbstractItemModel *proxy = list->treeView()->model();
    // Runs through the rows as column() does, so entry i here and entry i there belong to the same
    // row while the model is unchanged.
    for (int row = 0; row < proxy->rowCount(); ++row)
        result.append(proxy->index(row, 0).data(Qt::UserRole).toByteArray());
    return result;
}

QVariant cell(DOCUMENTLIST *list, const QByteArray &id, int column, int role)
{
    QAbstractItemModel *proxy = list->treeView()->model();
    for (int row = 0; row < proxy->rowCount(); ++row) {
        if (proxy->index(row, 0).data(Qt::UserRole).toByteArray() == id)
            return proxy->index(row, column).data(role);
    }
    return QVariant();
}

int keyCount(const StandIn::Logged &request)
{
    const QUrlQuery query(QString::fromLatin1(request.rawQuery));
    // The -1 keeps a request without keys apart from one with an empty array, which gives 0.
    if (!query.hasQueryItem("keys"))
        return -1;
    // The value is decoded back to JSON text before parsing: keys=%5B%22a%22%2C%22b%22%5D becomes
    // ["a","b"] and gives 2.
    return Json::parse(query.queryItemValue("keys", QUrl::FullyDecoded).toUtf8()).toList().size();
}

QList<StandIn::Logged> viewRequests(const StandIn &standIn, const QString &view)
{
    QList<StandIn::Logged> result;
    for (const StandIn::Logged &entry : standIn.log()) {
        // Decoding comes first, so a path with escaped slashes matches too. The "/_view/" in front
        // makes the whole last segment count: "persons" does not match a view named "old-persons".
        if (QUrl::fromPercentEncoding(entry.path).endsWith("/_view/" + view))
            result.append(entry);
    }
    return result;
}

void addCollationRows()
{
    // The columns must be declared before the first newRow(), and each row streams its values in
    // this order and with these types.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("order");
    const QStringList names { "Zoë", "zoe", "Émile", "Eva", "Ærø", "Åsa", "Øystein", "Ölander", "abel",
        "Abel" };
    // Swedish puts Å, Æ (as Ä), Ö and Ø after Z; German reads Æ as "ae" and
    // files Å, Ö and Ø with their plain letters. Case decides only between
    // names that are otherwise the same, the small letter first.
    QTest::newRow("Swedish") << "sv_SE" << names
                             << QStringList { "abel", "Abel", "Émile", "Eva", "zoe", "Zoë", "Åsa", "Ærø",
                                    "Ölander", "Øystein" };
    // Under C, as where no language is set, the Unicode default order.
    QTest::newRow("C") << "C" << names
                       << QStringList { "abel", "Abel", "Ærø", "Åsa", "Émile", "Eva", "Ölander", "Øystein",
                              "zoe", "Zoë" };
    QTest::newRow("German") << "de_DE" << names
                            << QStringList { "abel", "Abel", "Ærø", "Åsa", "Émile", "Eva", "Ölander",
                                   "Øystein", "zoe", "Zoë" };
}

} // namespace ListTest
