#ifndef ORVI_STORE_FIELDS_FILE_H
#define ORVI_STORE_FIELDS_FILE_H

#include "store/fields_document.h"

#include <QString>

// Keys of a file document (doctype "file"); its versions are its
// attachments.
namespace FileFields {
using namespace DocumentFields;

inline const QString suffix = QStringLiteral("suffix"); // the file's suffix without the dot
} // namespace FileFields

#endif
