#ifndef ORVI_RECORDS_DOCUMENT_ZONE_H
#define ORVI_RECORDS_DOCUMENT_ZONE_H

#include "document/document.h"

// The editor window of a security zone.
class DOCUMENT_ZONE : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_ZONE(QWidget *parent = nullptr);
    QString settingsName() const override;
};

#endif
