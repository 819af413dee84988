/*
 * Decides whether one document counts as a search hit and which text to show for it. The outer
 * searchId drops documents by id, doctype and zones, reading from the database only after the
 * first two tests, and hands the rest to firstHit. That walks the fields, picks one rule per key
 * and returns at the first match, so a document gives at most one hit. Nothing is kept between
 * calls: expression and options come from the caller.
 */
#include "lists/documentlist_search_match.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "store/fields_company.h"
#include "store/fields_person.h"
#include "store/fields_task.h"
#include "widgets/mcomboboxstatus.h"

#include <QCoreApplication>
#include <QRegExp>
#include <QStringList>
#include <QVariantList>

namespace SearchMatch {

namespace {

// Free functions have no tr(), so the translation context is named here; it is the list's class
// name, the context its own tr() texts use.
QString label(const char *text)
{
    return QCoreApplication::translate("DOCUMENTLIST_SEARCH", text);
}

// The expression may match anywhere in the text: "ann" is found in "Joanna" at position 2. An
// empty expression matches at 0 even in an empty text, while an invalid one never matches. Case is
// settled by the QRegExp passed in.
bool matches(const QRegExp &regexp, const QString &text)
{
    return regexp.indexIn(text, 0) != -1;
}

// The first entry of a list field (e-mails, phones, notes, custom fields)
// one of whose keys matches.
bool entryHit(const QVariant &value, const QRegExp &regexp, const QStringList &keys, QVariantMap *entry)
{
    // A value that is not a list becomes an empty list and so gives no hit. The entry is written
    // only on a match, so callers may read it only after true.
    const QVariantList entries = value.toList();
    for (const QVariant &e : entries) {
        const QVariantMap map = e.toMap();
        for (const QString &key : keys) {
            if (matches(regexp, map.value(key).toString())) {
                *entry = map;
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool searchesDoctype(const QByteArray &doctype, const SEARCH_DIALOG::Values &options)
{
    if (doctype == "project")
        return options.projects;
    if (doctype == "person")
        return options.persons;
    if (doctype == "task")
        return options.tasks;
    if (doctype == "event")
        return options.events;
    if (doctype == "note")
        return options.notes;
    if (doctype == "company")
        return options.companies;
    if (doctype == "timesheet")
        return options.timesheets;
    if (doctype == "file")
        return options.files;
    return true;
}

QString hitName(const QVariantMap &doc)
{
    // Missing parts still leave their blanks: firstname "Ann" and surname "Lee" alone give " Ann
    // Lee ", trimmed to "Ann Lee". Blanks between two parts are not collapsed.
    const QChar blank(QLatin1Char(' '));
    return (doc.value(DocumentFields::name).toString() + blank + doc.value(PersonFields::firstname).toString()
        + blank + doc.value(PersonFields::surname).toString() + blank
        + doc.value(PersonFields::displayname).toString())
        .trimmed();
}

Hit firstHit(const QVariantMap &doc, const QRegExp &regexp, const SEARCH_DIALOG::Values &options)
{
    static const QStringList addressKeys { ContactFields::address, ContactFields::street, ContactFields::city,
        ContactFields::zip, ContactFields::county, ContactFields::state };
    Hit hit;
    auto found = [&](const QString &field, const QString &text) {
        hit.found = true;
        hit.id = doc.value(DocumentFields::id).toByteArray();
        hit.doctype = doc.value(DocumentFields::doctype).toByteArray();
        hit.name = hitName(doc);
        hit.field = field;
        hit.text = text;
        return hit;
    };

    // QVariantMap walks its keys in ascending order of their UTF-16 texts.
    for (auto it = doc.constBegin(); it != doc.constEnd(); ++it) {
        const QString &key = it.key();
        // A list value has no text form and gives an empty string here, which is why the list
        // fields below go through entryHit with the raw value.
        const QString text = it.value().toString();
        QVariantMap entry;
        // The first rule whose key test fits decides about the key, whether
        // its option is on or not.
        if (key.endsWith(QLatin1String("_id"))) {
            if (options.any && matches(regexp, text))
                return found(label("ID"), text);
        } else if (key.endsWith(QLatin1String("name"))) {
            // The suffix test also takes keys such as "displayname" and "surname". In key order
            // "displayname" comes before "name", so when both match, the display name becomes the
            // hit text.
            if (options.name && matches(regexp, text))
                return found(label("Name"), text);
        } else if (addressKeys.contains(key)) {
            if (options.address && matches(regexp, text))
                return found(label("Address"), text);
        } else if (key == DocumentFields::description) {
            if (options.description && matches(regexp, text))
                return found(label("Description"), text);
        } else if (key == ContactFields::email) {
            // An entry can match by its note alone; the hit still shows the e-mail address of that
            // entry, so the shown text need not contain the expression. Phones work the same way.
            if (options.email
                && entryHit(it.value(), regexp, { ContactFields::email, ContactFields::note }, &entry))
                return found(label("Email"), entry.value(ContactFields::email).toString());
        } else if (key == ContactFields::phone) {
            if (options.phone
                && entryHit(it.value(), regexp, { ContactFields::phone, ContactFields::note }, &entry))
                return found(label("Phone"), entry.value(ContactFields::phone).toString());
        } else if (key == CompanyFields::idnumber || key == CompanyFields::vatnumber) {
            if (options.idnumber && matches(regexp, text))
                return found(label("ID or VAT number"), text);
        } else if (key == TaskFields::note) {
            if (options.any && entryHit(it.value(), regexp, { TaskFields::note }, &entry))
                return found(label("Note"), entry.value(TaskFields::note).toString());
        } else if (key == ContactFields::facebook || key == ContactFields::www) {
            if (options.any && matches(regexp, text))
                return found(label("WWW"), text);
        } else if (key == TaskFields::status) {
            if (!options.any)
                continue;
            // Stored keys ("notstarted") are found by the text the user sees.
            if (matches(regexp, text))
                return found(label("Status"), text);
            // Reached only when the stored key did not match, so the hit text is the form that
            // matched: "notst" shows "notstarted", not the translated status.
            const QString shown = MComboBoxStatus::statusText(text);
            if (matches(regexp, shown))
                return found(label("Status"), shown);
        } else if (key == DocumentFields::custom) {
            // Custom fields carry their own heading, so the entry's description serves as the
            // field label, untranslated.
            if (options.any && entryHit(it.value(), regexp, { QStringLiteral("value") }, &entry))
                return found(entry.value(QStringLiteral("description")).toString(),
                    entry.value(QStringLiteral("value")).toString());
        }
    }
    return hit;
}

Hit searchId(const QByteArray &id, const QByteArray &doctype, const QRegExp &regexp,
    const SEARCH_DIALOG::Values &options)
{
    // Tested before the request, so that excluded documents cost no read. The doctype is the
    // caller's; the one in the hit comes from the document itself.
    if (id == "root" || !searchesDoctype(doctype, options))
        return Hit();
    REQUEST request;
    const QVariantMap doc = request.get(id);
    if (!doc.contains(DocumentFields::id))
        return Hit();
    // Zones are checked before matching because a hit copies document text into the list.
    const QVariantList zones = doc.value(DocumentFields::zone).toList();
    // Without the user's cache nothing zoned is shown.
    if (orvi::userCache ? !orvi::userCache->hasZoneAccess(zones) : !zones.isEmpty())
        return Hit();
    return firstHit(doc, regexp, options);
}

} // namespace SearchMatch
