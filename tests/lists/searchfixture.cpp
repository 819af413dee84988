#include "searchfixture.h"

#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "testsupport.h"

QVariantMap fields(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap map;
    for (const auto &item : items)
        map.insert(item.first, item.second);
    return map;
}

QVariantList textList(const QStringList &items)
{
    QVariantList list;
    for (const QString &item : items)
        list.append(item);
    return list;
}

void SearchFixture::initTestCase(QObject *owner)
{
    TestSupport::initTestCase();
    if (!orvi::zonesCache)
        orvi::zonesCache = new ZONES_CACHE(owner);
    if (!orvi::userCache)
        orvi::userCache = new USER_CACHE(owner);
}

void SearchFixture::put(const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields)
{
    db.put(id, doctype, fields);
}

void SearchFixture::create()
{
    TestSupport::resetState();
    db.create(QStringLiteral("search"));
    put("z-mine", "zone", fields({ { "name", "Mine" } }));
    put("z-other", "zone", fields({ { "name", "Other" } }));
    put("me", "person", fields({ { "firstname", "Owner" } }));
    put("u-me", "user", fields({ { "login", "me" }, { "person", "me" }, { "zone", textList({ "z-mine" }) } }));
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::zonesCache->reload();
    orvi::userCache->reload();

    put("root", "project", fields({ { "name", "Novák root" } }));
    put("p-jana", "person",
        fields({ { "firstname", "Jana" },
                 { "surname", "Nováková" },
                 { "email", QVariantList{ fields({ { "email", "jana@firma.cz" }, { "note", "work" } }),
                                          fields({ { "email", "jn@home.cz" }, { "note", "private" } }) } } }));
    put("c-orvi", "company", fields({ { "name", "Orvi Software" }, { "city", "Brno" } }));
    put("t-offer", "task", fields({ { "name", "Offer" }, { "status", "notstarted" } }));
    put("t-done", "task", fields({ { "name", "Done" }, { "status", "finished" } }));
    put("n-mine", "note", fields({ { "name", "Shared Novák" }, { "zone", textList({ "z-mine" }) } }));
    put("n-hidden", "note", fields({ { "name", "Secret Novák" }, { "zone", textList({ "z-other" }) } }));
    put("r-novak", "report", fields({ { "name", "Novák report" } }));
}

void SearchFixture::drop()
{
    db.drop();
}
