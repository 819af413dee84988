#ifndef ORVI_STORE_FIELDS_ZONE_H
#define ORVI_STORE_FIELDS_ZONE_H

#include "store/fields_document.h"

#include <QString>

// Keys of a security-zone document (doctype "zone"): only the common
// "name", "description" and "color".
namespace ZoneFields {
using namespace DocumentFields;
} // namespace ZoneFields

#endif
