/*
 * Fills the list database with a few documents for search tests. initTestCase() has to run before
 * the first create(), which needs the caches it makes; drop() removes the database again.
 */
#include "searchfixture.h"

#include "testsupport.h"

void SearchFixture::initTestCase(QObject *owner)
{
    TestSupport::initTestCase();
    ListDb::initCaches(owner);
}

void SearchFixture::create()
{
    TestSupport::resetState();
    db.create(QStringLiteral("search"));
    db.put("root", "project", { { "name", "Novák root" } });
    db.put("p-jana", "person",
        { { "firstname", "Jana" }, { "surname", "Nováková" },
            { "email",
                QVariantList { QVariantMap { { "email", "jana@firma.cz" }, { "note", "work" } },
                    QVariantMap { { "email", "jn@home.cz" }, { "note", "private" } } } } });
    db.put("c-orvi", "company", { { "name", "Orvi Software" }, { "city", "Brno" } });
    db.put("t-offer", "task", { { "name", "Offer" }, { "status", "notstarted" } });
    db.put("t-done", "task", { { "name", "Done" }, { "status", "finished" } });
    db.put("n-mine", "note", { { "name", "Shared Novák" }, { "zone", QStringList { "z1" } } });
    // Shares its second word with n-mine but lies in z2, which the user "me" is not granted, so a
    // search for that word separates the two by zone.
    db.put("n-hidden", "note", { { "name", "Secret Novák" }, { "zone", QStringList { "z2" } } });
    db.put("r-novak", "report", { { "name", "Novák report" } });
}

void SearchFixture::drop()
{
    db.drop();
}
