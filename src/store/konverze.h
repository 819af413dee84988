#ifndef ORVI_STORE_KONVERZE_H
#define ORVI_STORE_KONVERZE_H

#include <QObject>

class REQUEST;

// Turns the relation documents of old databases (doctype "project-person"
// and the like, ends in "id1" and "id2") into link documents. The whole
// conversion runs in the constructor, on the connection of the given
// request object.
class KONVERZE : public QObject
{
    Q_OBJECT

public:
    KONVERZE(const REQUEST &connection, QObject *parent = nullptr);
};

#endif
