#ifndef ORVI_STORE_FIELDS_PERSON_H
#define ORVI_STORE_FIELDS_PERSON_H

#include "store/fields_contact.h"
#include "store/fields_document.h"

#include <QString>

// Keys of a person document (doctype "person").
namespace PersonFields {
using namespace DocumentFields;
using namespace ContactFields;

inline const QString firstname = QStringLiteral("firstname");
inline const QString surname = QStringLiteral("surname");
inline const QString displayname = QStringLiteral("displayname");
inline const QString birthday = QStringLiteral("birthday"); // a date "yyyy-MM-dd" or empty
// The name of the attachment that holds the picture, or "null".
inline const QString photo = QStringLiteral("photo");
} // namespace PersonFields

#endif
