#ifndef ORVI_RECORDS_DOCUMENT_COLUMN_H
#define ORVI_RECORDS_DOCUMENT_COLUMN_H

#include "document/document.h"

// The editor window of a custom column.
class DOCUMENT_COLUMN : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_COLUMN(QWidget *parent = nullptr);
    QString settingsName() const override;
};

#endif
