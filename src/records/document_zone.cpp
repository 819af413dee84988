/*
 * Sets up the zone window: a general document window given the zone form.
 */
#include "records/document_zone.h"

#include "records/document_zone_form.h"

DOCUMENT_ZONE::DOCUMENT_ZONE(QWidget *parent)
    : DOCUMENT(parent)
{
    setForm(new DOCUMENT_ZONE_form(this));
}

QString DOCUMENT_ZONE::settingsName() const
{
    return QStringLiteral("document_zone");
}
