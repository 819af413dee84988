#ifndef ORVI_STORE_FIELDS_USER_H
#define ORVI_STORE_FIELDS_USER_H

#include "store/fields_document.h"

#include <QString>

// Keys of a user document (doctype "user"): a login of the server and
// the person it is.
namespace UserFields {
using namespace DocumentFields;

inline const QString login = QStringLiteral("login");
inline const QString person = QStringLiteral("person"); // the id of the user's person document
} // namespace UserFields

#endif
