#ifndef ORVI_STORE_FIELDS_EVENT_H
#define ORVI_STORE_FIELDS_EVENT_H

#include "store/fields_document.h"

#include <QString>

// Keys of an event document (doctype "event").
namespace EventFields {
using namespace DocumentFields;

inline const QString datetime = QStringLiteral("datetime");
inline const QString alarm = QStringLiteral("alarm"); // remind the user of the event
// The repetition rule; absent when the event does not repeat.
inline const QString repeating = QStringLiteral("repeating");

// Keys of the repetition rule.
inline const QString special = QStringLiteral("special"); // "mon" to "sun" or "last-month-day"
inline const QString type = QStringLiteral("type"); // "daily", "weekly", "monthly" or "yearly"
inline const QString interval = QStringLiteral("interval");
inline const QString repeatEnd = QStringLiteral("enddate"); // the last day of the repetition
} // namespace EventFields

#endif
