#ifndef ORVI_STORE_FIELDS_PROJECT_H
#define ORVI_STORE_FIELDS_PROJECT_H

#include "store/fields_document.h"

#include <QString>

// Keys of a project document (doctype "project").
namespace ProjectFields {
using namespace DocumentFields;

inline const QString idnumber = QStringLiteral("idnumber");
inline const QString begindate = QStringLiteral("begindate"); // a date without time of day
inline const QString enddate = QStringLiteral("enddate"); // a date without time of day
inline const QString price = QStringLiteral("price");
inline const QString status = QStringLiteral("status"); // the text of a project status
inline const QString statusHistory = QStringLiteral("status_history"); // list of rows {date, status}
inline const QString historyDate = QStringLiteral("date"); // the date of a status history row
} // namespace ProjectFields

#endif
