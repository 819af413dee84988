/*
 * Binds each document type's key to a new plugin object and hands all pairs to DOCUMENT_PLUGINS in
 * one call. A list or an editor is made only later, when createList() or createDocument() of a
 * plugin is called.
 */
#include "doctypes/doctypes.h"

#include "doctypes/document_plugin_column.h"
#include "doctypes/document_plugin_company.h"
#include "doctypes/document_plugin_conflict.h"
#include "doctypes/document_plugin_event.h"
#include "doctypes/document_plugin_file.h"
#include "doctypes/document_plugin_note.h"
#include "doctypes/document_plugin_person.h"
#include "doctypes/document_plugin_project.h"
#include "doctypes/document_plugin_report.h"
#include "doctypes/document_plugin_search.h"
#include "doctypes/document_plugin_spam.h"
#include "doctypes/document_plugin_task.h"
#include "doctypes/document_plugin_timesheet.h"
#include "doctypes/document_plugin_timetracker.h"
#include "doctypes/document_plugin_tree.h"
#include "doctypes/document_plugin_user.h"
#include "doctypes/document_plugin_zone.h"
#include "store/document_plugins.h"

// Each call makes a fresh set of plugins and keeps no pointer to them here. A new type needs its
// include above and a pair in this list.
void DOCTYPES::registerAll()
{
    // The key is written here and again in the plugin: DOCUMENT_PLUGIN_COLUMN::doctype() returns
    // the same "column" it is listed under. Keep the two equal, and each key in the list once.
    DOCUMENT_PLUGINS::registerPlugins({
        { QByteArrayLiteral("person"), new DOCUMENT_PLUGIN_PERSON },
        { QByteArrayLiteral("project"), new DOCUMENT_PLUGIN_PROJECT },
        { QByteArrayLiteral("task"), new DOCUMENT_PLUGIN_TASK },
        { QByteArrayLiteral("file"), new DOCUMENT_PLUGIN_FILE },
        { QByteArrayLiteral("company"), new DOCUMENT_PLUGIN_COMPANY },
        { QByteArrayLiteral("event"), new DOCUMENT_PLUGIN_EVENT },
        { QByteArrayLiteral("note"), new DOCUMENT_PLUGIN_NOTE },
        { QByteArrayLiteral("timesheet"), new DOCUMENT_PLUGIN_TIMESHEET },
        { QByteArrayLiteral("report"), new DOCUMENT_PLUGIN_REPORT },
        { QByteArrayLiteral("timetracker"), new DOCUMENT_PLUGIN_TIMETRACKER },
        { QByteArrayLiteral("zone"), new DOCUMENT_PLUGIN_ZONE },
        { QByteArrayLiteral("user"), new DOCUMENT_PLUGIN_USER },
        { QByteArrayLiteral("conflict"), new DOCUMENT_PLUGIN_CONFLICT },
        { QByteArrayLiteral("search"), new DOCUMENT_PLUGIN_SEARCH },
        { QByteArrayLiteral("tree"), new DOCUMENT_PLUGIN_TREE },
        { QByteArrayLiteral("column"), new DOCUMENT_PLUGIN_COLUMN },
        { QByteArrayLiteral("spam"), new DOCUMENT_PLUGIN_SPAM },
    });
}
