#ifndef ORVI_DOCUMENT_FORMLIST_EMAIL_H
#define ORVI_DOCUMENT_FORMLIST_EMAIL_H

#include "document/formlist_pairs.h"
#include "document/formlist_rowmodel.h"

class FORMLIST_EMAIL_MODEL : public FORMLIST_ROW_MODEL
{
    Q_OBJECT
public:
    explicit FORMLIST_EMAIL_MODEL(QObject *parent);
};

// The e-mail addresses of a person or company ("email": [{"email",
// "note"}]). Mail opens the composer to the selected addresses (all of them
// when none is selected).
class FORMLIST_EMAIL : public FORMLIST_PAIRS
{
    Q_OBJECT
public:
    explicit FORMLIST_EMAIL(QWidget *parent = nullptr);

    QString listName() override;

    // The addresses to write to: column 0 of the rows of the selected cells,
    // or of every row when none is selected, each once.
    QStringList mailAddresses() const;

    QAction *actionMail = nullptr;

protected:
    FORMLIST_ROW_MODEL *newModel() override;
    QStringList headerTitles() override;

private slots:
    void slotSendMail();
};

#endif
