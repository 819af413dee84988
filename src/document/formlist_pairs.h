#ifndef ORVI_DOCUMENT_FORMLIST_PAIRS_H
#define ORVI_DOCUMENT_FORMLIST_PAIRS_H

#include "document/formlist.h"

class FORMLIST_ROW_MODEL;

// A form list of two-column rows that a document keeps as a list of
// {key0, key1} objects (phones, e-mails, the status history). Derived lists
// give their model (a FORMLIST_ROW_MODEL with their keys and drag format),
// their header titles and their name.
class FORMLIST_PAIRS : public FORMLIST
{
    Q_OBJECT
public:
    explicit FORMLIST_PAIRS(QWidget *parent = nullptr);

    void setValue(const QVariant &list) override;
    QVariant value() override;
    void createModel() override;

protected:
    virtual FORMLIST_ROW_MODEL *newModel() = 0;
    virtual QStringList headerTitles() = 0;

    FORMLIST_ROW_MODEL *rowModel() const;
};

#endif
