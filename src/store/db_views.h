#ifndef ORVI_STORE_DB_VIEWS_H
#define ORVI_STORE_DB_VIEWS_H

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Reads the view definitions carried in the resource ":/db_create.json".
//
// The resource is plain text made of blocks, not JSON. A block starts with a
// header line "// <design> <view> <kind>" (kind "map" or "reduce"); every
// following line up to the next header belongs to the function text, byte for
// byte with its line feed. Lines before the first header are ignored. Add a
// view by adding its block; a view's map and reduce blocks merge into one
// entry wherever they stand.
class DB_VIEWS
{
public:
    DB_VIEWS() = delete;

    static QString resourcePath();

    // The "views" member of the design document "_design/<design>" built from
    // text: { view: { "map": text, "reduce": text } }.
    static QVariantMap views(const QByteArray &text, const QByteArray &design);
    // The same from the resource; empty when it cannot be read.
    static QVariantMap views(const QByteArray &design = QByteArrayLiteral("lists"));
};

#endif
