#ifndef ORVI_TESTS_LISTS_LISTFIXTURE_H
#define ORVI_TESTS_LISTS_LISTFIXTURE_H

#include "standin.h"
#include "storefixture.h"

#include <QByteArray>
#include <QLocale>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class DOCUMENTLIST;

// A working database for list tests: the views, zones z1 and z2, and the
// current user "me" granted z1 only (the process-wide caches are made and
// read). Call ListDb::initCaches() once in initTestCase().
class ListDb : public StoreDb
{
public:
    static void initCaches(QObject *owner);

    void create(const QString &prefix);

    // A person document with the names and, when given, zones.
    QByteArray putPerson(
        const QByteArray &id, const QString &first, const QString &last, const QStringList &zones = {});
    // Writes many documents in one request (each map with "_id").
    void bulk(const QVariantList &docs);
};

namespace ListTest {

// Makes the named locale the program's default while it lives.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QString &name) : m_before(QLocale()) { QLocale::setDefault(QLocale(name)); }
    ~DefaultLocale() { QLocale::setDefault(m_before); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale m_before;
};

// reload() and wait for the end of the fill.
bool fill(DOCUMENTLIST *list);
// The display texts of one column in the view's order.
QStringList column(DOCUMENTLIST *list, int column);
// The row ids in the view's order.
QList<QByteArray> ids(DOCUMENTLIST *list);
// The data of a cell as the view shows it: column of the row of the
// document id; invalid when the view has no such row.
QVariant cell(DOCUMENTLIST *list, const QByteArray &id, int column, int role = Qt::DisplayRole);
// The number of keys of a logged view request's "keys" item; -1 without one.
int keyCount(const StandIn::Logged &request);
// The logged requests for a view ("persons", "companies-only").
QList<StandIn::Logged> viewRequests(const StandIn &standIn, const QString &view);
// The rows of a _data table of names with accents and case: "locale" (the
// name of the locale to set as the default), "names" (as they are written)
// and "order" (the names in that locale's ascending order).
void addCollationRows();

} // namespace ListTest

#endif
