#ifndef ORVI_STORE_FIELDS_DOCUMENT_H
#define ORVI_STORE_FIELDS_DOCUMENT_H

#include <QString>

// Keys that every stored document may carry, and the transient keys that
// the store adds on load or reads on save. Every type's namespace pulls
// these in, so `PersonFields::name` and `DocumentFields::name` are one key.
//
// Each key is written here as it is stored; readers and writers outside the
// type's own form use these names, so that a search for one finds every use.
namespace DocumentFields {
inline const QString id = QStringLiteral("_id"); // the document id
inline const QString rev = QStringLiteral("_rev"); // the server's revision
inline const QString doctype = QStringLiteral("doctype"); // the kind of document: "person", "project", ...
inline const QString name = QStringLiteral("name");
inline const QString description = QStringLiteral("description"); // HTML
inline const QString color = QStringLiteral("color"); // a colour name, may be empty
inline const QString zone = QStringLiteral("zone"); // list of the security-zone ids that grant access
inline const QString creator = QStringLiteral("creator");
inline const QString ctime = QStringLiteral("ctime");
inline const QString mtime = QStringLiteral("mtime");
inline const QString custom = QStringLiteral("custom"); // list of custom-field rows
inline const QString attachments = QStringLiteral("_attachments");
// Transient: the document a new one was created in.
inline const QString parentid = QStringLiteral("parentid");
inline const QString parentdoctype = QStringLiteral("parentdoctype"); // transient: that document's doctype

// Relation lists: transient lists of related ids, added on load and turned
// into link documents on save.
inline const QString persons = QStringLiteral("persons");
inline const QString tasks = QStringLiteral("tasks");
inline const QString companies = QStringLiteral("companies");
inline const QString events = QStringLiteral("events");
inline const QString notes = QStringLiteral("notes");
inline const QString timesheets = QStringLiteral("timesheets");
inline const QString files = QStringLiteral("files");
inline const QString projects = QStringLiteral("projects");
inline const QString parents = QStringLiteral("parents"); // a project's parent projects
inline const QString reports = QStringLiteral("reports");
} // namespace DocumentFields

#endif
