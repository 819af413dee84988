#ifndef ORVI_STORE_FIELDS_NOTE_H
#define ORVI_STORE_FIELDS_NOTE_H

#include "store/fields_document.h"

#include <QString>

// Keys of a note document (doctype "note").
namespace NoteFields {
using namespace DocumentFields;

inline const QString datetime = QStringLiteral("datetime");
// The kind of note: "note", "phone", "meeting", "email" or "message".
inline const QString icon = QStringLiteral("icon");
inline const QString dashboard = QStringLiteral("dashboard"); // shown on the dashboard
// The Message-Id of the mail the note was made from.
inline const QString messageid = QStringLiteral("messageid");
} // namespace NoteFields

#endif
