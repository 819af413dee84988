#ifndef ORVI_STORE_FIELDS_REPORT_H
#define ORVI_STORE_FIELDS_REPORT_H

#include "store/fields_document.h"

#include <QString>

// Keys of a report document (doctype "report").
namespace ReportFields {
using namespace DocumentFields;

inline const QString source = QStringLiteral("source"); // the HTML page with its JavaScript
} // namespace ReportFields

#endif
