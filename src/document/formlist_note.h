#ifndef ORVI_DOCUMENT_FORMLIST_NOTE_H
#define ORVI_DOCUMENT_FORMLIST_NOTE_H

#include "document/formlist.h"

// Short notes of a task or timesheet ("note": [{"note"}]). Rows move and
// copy within and between note lists in the item model's own format; a
// drop onto a note lands beside it, never inside it.
class FORMLIST_NOTE : public FORMLIST
{
    Q_OBJECT
public:
    explicit FORMLIST_NOTE(QWidget *parent = nullptr);

    void setValue(const QVariant &list) override;
    QVariant value() override;
    void createModel() override;
    QString listName() override;
};

#endif
