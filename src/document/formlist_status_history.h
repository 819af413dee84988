#ifndef ORVI_DOCUMENT_FORMLIST_STATUS_HISTORY_H
#define ORVI_DOCUMENT_FORMLIST_STATUS_HISTORY_H

#include "document/formlist_pairs.h"
#include "document/formlist_rowmodel.h"

class FORMLIST_STATUS_HISTORY_MODEL : public FORMLIST_ROW_MODEL
{
    Q_OBJECT
public:
    explicit FORMLIST_STATUS_HISTORY_MODEL(QObject *parent);
};

// A project's status history ("status_history": [{"date", "status"}]). The
// project form feeds it: setAutoStatus() keeps one automatic row per
// editing, dated at the first status change and holding the last status;
// removeAutoStatus() takes it away again. The Date column edits with the
// program's date-time editor, so a date typed in any of its forms is kept.
class FORMLIST_STATUS_HISTORY : public FORMLIST_PAIRS
{
    Q_OBJECT
public:
    explicit FORMLIST_STATUS_HISTORY(QWidget *parent = nullptr);

    QString listName() override;

    void setAutoStatus(const QString &status);
    void removeAutoStatus();

protected:
    FORMLIST_ROW_MODEL *newModel() override;
    QStringList headerTitles() override;

private:
    int autoRow() const;
};

#endif
