#ifndef ORVI_STORE_FIELDS_COMPANY_H
#define ORVI_STORE_FIELDS_COMPANY_H

#include "store/fields_contact.h"
#include "store/fields_document.h"

#include <QString>

// Keys of a company document (doctype "company").
namespace CompanyFields {
using namespace DocumentFields;
using namespace ContactFields;

inline const QString idnumber = QStringLiteral("idnumber");
inline const QString vatnumber = QStringLiteral("vatnumber");
} // namespace CompanyFields

#endif
