#ifndef ORVI_RECORDS_DOCUMENTS_NEARBY_H
#define ORVI_RECORDS_DOCUMENTS_NEARBY_H

#include <QByteArray>
#include <QList>

// The ids of the persons, companies and events whose position lies within
// radius kilometres of latitude/longitude (degrees) and whose zones the
// current user may see, in the order of the view "all-positions" (by id).
// The distance is the chord on a sphere of 6378 km; a document exactly at
// the centre is found. The centre document itself may be among them.
QList<QByteArray> documentsNearby(double latitude, double longitude, double radius);

#endif
