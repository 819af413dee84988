#ifndef ORVI_STORE_FIELDS_TASK_H
#define ORVI_STORE_FIELDS_TASK_H

#include "store/fields_document.h"

#include <QString>

// Keys of a task document (doctype "task").
namespace TaskFields {
using namespace DocumentFields;

inline const QString begindate = QStringLiteral("begindate");
inline const QString enddate = QStringLiteral("enddate");
// "notstarted", "started", "stopped", "canceled" or "finished".
inline const QString status = QStringLiteral("status");
inline const QString note = QStringLiteral("note"); // list of rows {note}; the row's key is the same
} // namespace TaskFields

#endif
