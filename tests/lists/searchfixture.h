#ifndef ORVI_TESTS_LISTS_SEARCHFIXTURE_H
#define ORVI_TESTS_LISTS_SEARCHFIXTURE_H

#include "storefixture.h"

#include <QObject>

// A working database for the search tests: two zones, of which the current
// user ("me") is granted "z-mine" only, and a few documents of every kind
// the search looks at. The caches of zones and of the user are made once
// (children of owner) and reloaded for each database.
class SearchFixture
{
public:
    void initTestCase(QObject *owner);
    void create();
    void drop();

    // A document written past the program (fields plus "_id", "doctype").
    void put(const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields);

    StoreDb db;
};

// A QVariantMap from pairs, for short fixtures.
QVariantMap fields(std::initializer_list<std::pair<QString, QVariant>> items);
// A list of texts as a QVariantList.
QVariantList textList(const QStringList &items);

#endif
