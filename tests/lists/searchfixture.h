#ifndef ORVI_TESTS_LISTS_SEARCHFIXTURE_H
#define ORVI_TESTS_LISTS_SEARCHFIXTURE_H

#include "listfixture.h"

#include <QObject>

// The list database (zones z1 and z2, the user "me" granted z1 only) with a
// few documents of every kind a search looks at: a root, a person with two
// e-mails, a company, two tasks, a note in each zone and a report.
class SearchFixture
{
public:
    void initTestCase(QObject *owner);
    void create();
    void drop();

    ListDb db;
};

#endif
