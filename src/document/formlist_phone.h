#ifndef ORVI_DOCUMENT_FORMLIST_PHONE_H
#define ORVI_DOCUMENT_FORMLIST_PHONE_H

#include "document/formlist_pairs.h"
#include "document/formlist_rowmodel.h"

class QToolButton;

class FORMLIST_PHONE_MODEL : public FORMLIST_ROW_MODEL
{
    Q_OBJECT
public:
    explicit FORMLIST_PHONE_MODEL(QObject *parent);
};

// The phone numbers of a person or company ("phone": [{"phone", "note"}]).
// Call dials the number of the current row through the phone link; the
// action is off until the phone-call window exists.
class FORMLIST_PHONE : public FORMLIST_PAIRS
{
    Q_OBJECT
public:
    explicit FORMLIST_PHONE(QWidget *parent = nullptr);

    QString listName() override;

    // The number to call: column 0 of the current cell's row.
    QString callNumber() const;
    // The saved document whose editor holds the list; empty when it is none
    // or not saved yet.
    QByteArray callerId() const;

    QToolButton *callButton = nullptr;
    QAction *actionCall = nullptr;

protected:
    FORMLIST_ROW_MODEL *newModel() override;
    QStringList headerTitles() override;

private slots:
    void slotCall();
};

#endif
