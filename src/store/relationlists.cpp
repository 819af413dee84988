/*
 * Answers which relation lists a doctype has, from one fixed table built into the program. On
 * first use the rows are grouped by doctype into a hash that is only read afterwards; the public
 * functions look a doctype up there and return lists by value. Load order is simply the order of
 * the rows in the table, while save order comes from a number in each row, so either can be
 * changed without the other.
 */
#include "store/relationlists.h"

#include <QHash>

#include <algorithm>

namespace {

struct Row
{
    const char *doctype;
    const char *key;
    const char *related;
    const char *view;
    // Example: project-person has true and person-project has false, so the project becomes id1
    // whichever of the two documents is saved.
    bool documentIsId1;
    // Must differ within one doctype, because std::sort does not promise to keep equal entries in
    // row order.
    int saveOrder;
};

// Rows of one doctype stay together and in load order.
const Row table[] = {
    { "project", "persons", "person", "project-person", true, 1 },
    { "project", "tasks", "task", "project-task", true, 2 },
    { "project", "companies", "company", "project-company", true, 4 },
    { "project", "events", "event", "project-event", true, 6 },
    { "project", "notes", "note", "project-note", true, 7 },
    { "project", "timesheets", "timesheet", "project-timesheet", true, 8 },
    { "project", "files", "file", "project-file", true, 3 },
    { "project", "projects", "project", "project-project", true, 9 },
    { "project", "parents", "project", "project-parent", false, 10 },
    { "project", "reports", "report", "project-report", true, 5 },
    { "task", "events", "event", "task-event", true, 1 },
    { "task", "persons", "person", "task-person", false, 2 },
    { "task", "projects", "project", "task-project", false, 3 },
    { "task", "timesheets", "timesheet", "task-timesheet", true, 4 },
    { "company", "events", "event", "company-event", true, 1 },
    { "company", "persons", "person", "company-person", true, 2 },
    { "company", "projects", "project", "company-project", false, 4 },
    { "company", "notes", "note", "company-note", true, 3 },
    { "person", "events", "event", "person-event", true, 1 },
    { "person", "projects", "project", "person-project", false, 3 },
    { "person", "tasks", "task", "person-task", true, 4 },
    { "person", "timesheets", "timesheet", "person-timesheet", true, 5 },
    { "person", "notes", "note", "person-note", true, 2 },
    { "timesheet", "persons", "person", "timesheet-person", false, 1 },
    { "timesheet", "projects", "project", "timesheet-project", false, 2 },
    { "timesheet", "tasks", "task", "timesheet-task", false, 3 },
    { "file", "projects", "project", "file-project", false, 1 },
    { "event", "projects", "project", "event-project", false, 1 },
    { "event", "persons", "person", "event-person", false, 2 },
    { "note", "projects", "project", "note-project", false, 1 },
    { "note", "companies", "company", "note-company", false, 3 },
    { "note", "persons", "person", "note-person", false, 2 },
    { "note", "reports", "report", "note-report", false, 4 },
    { "report", "projects", "project", "report-project", false, 1 },
    { "report", "notes", "note", "report-note", false, 2 },
};

const QHash<QString, QList<RELATION_LISTS::Entry>> &byDoctype()
{
    // Built on the first call; other threads that arrive meanwhile wait until the local static is
    // ready.
    static const QHash<QString, QList<RELATION_LISTS::Entry>> lists = [] {
        QHash<QString, QList<RELATION_LISTS::Entry>> result;
        for (const Row &row : table) {
            RELATION_LISTS::Entry entry;
            entry.key = QString::fromLatin1(row.key);
            entry.doctype = QByteArray(row.related);
            entry.view = QByteArray(row.view);
            entry.documentIsId1 = row.documentIsId1;
            entry.saveOrder = row.saveOrder;
            // The first row of a doctype creates its empty list here, and append() then keeps the
            // order of the table.
            result[QString::fromLatin1(row.doctype)].append(entry);
        }
        return result;
    }();
    return lists;
}

} // namespace

QList<RELATION_LISTS::Entry> RELATION_LISTS::of(const QString &doctype)
{
    // value() gives an empty list for an unknown doctype and adds no key, which hasLists() depends
    // on.
    return byDoctype().value(doctype);
}

QList<RELATION_LISTS::Entry> RELATION_LISTS::inSaveOrder(const QString &doctype)
{
    // The sort works on a copy, so the shared hash keeps load order. For project the numbers run
    // 1, 2, 4, 6, 7, 8, 3, 9, 10, 5 in load order; sorting moves files up to third place and
    // reports to fifth.
    QList<Entry> lists = of(doctype);
    std::sort(
        lists.begin(), lists.end(), [](const Entry &a, const Entry &b) { return a.saveOrder < b.saveOrder; });
    return lists;
}

bool RELATION_LISTS::hasLists(const QString &doctype)
{
    return byDoctype().contains(doctype);
}
