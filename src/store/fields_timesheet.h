#ifndef ORVI_STORE_FIELDS_TIMESHEET_H
#define ORVI_STORE_FIELDS_TIMESHEET_H

#include "store/fields_document.h"

#include <QString>

// Keys of a timesheet document (doctype "timesheet").
namespace TimesheetFields {
using namespace DocumentFields;

inline const QString begindate = QStringLiteral("begindate");
inline const QString enddate = QStringLiteral("enddate");
inline const QString duration = QStringLiteral("duration"); // hours
inline const QString hourprice = QStringLiteral("hourprice");
inline const QString price = QStringLiteral("price");
inline const QString note = QStringLiteral("note"); // list of rows {note}; the row's key is the same
inline const QString timetrack = QStringLiteral("timetrack"); // list of intervals {from, to}
inline const QString from = QStringLiteral("from"); // the start of an interval
inline const QString to = QStringLiteral("to"); // the end of an interval
inline const QString trackable = QStringLiteral("trackable"); // the time tracker lists the timesheet
inline const QString running = QStringLiteral("running"); // never stored: the form's clock runs
} // namespace TimesheetFields

#endif
