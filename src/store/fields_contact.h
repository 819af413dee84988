#ifndef ORVI_STORE_FIELDS_CONTACT_H
#define ORVI_STORE_FIELDS_CONTACT_H

#include "store/fields_document.h"

#include <QString>

// Keys that persons and companies share: the ways to reach them and the
// address with its position.
namespace ContactFields {
using namespace DocumentFields;

inline const QString email = QStringLiteral("email"); // list of rows {email, note}
inline const QString phone = QStringLiteral("phone"); // list of rows {phone, note}
inline const QString note = QStringLiteral("note"); // the note of an e-mail or phone row
inline const QString www = QStringLiteral("www");
inline const QString facebook = QStringLiteral("facebook");
inline const QString address = QStringLiteral("address"); // an address line above the street
inline const QString street = QStringLiteral("street");
inline const QString city = QStringLiteral("city");
inline const QString zip = QStringLiteral("zip");
inline const QString county = QStringLiteral("county");
inline const QString state = QStringLiteral("state");
inline const QString latitude = QStringLiteral("latitude");
inline const QString longitude = QStringLiteral("longitude");
inline const QString zoom = QStringLiteral("zoom"); // the map's zoom
} // namespace ContactFields

#endif
