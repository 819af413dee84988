#ifndef ORVI_RECORDS_PROJECT_STATUS_H
#define ORVI_RECORDS_PROJECT_STATUS_H

#include <QDialog>
#include <QSet>

class QStandardItemModel;

namespace Ui {
class PROJECT_STATUS;
}

// The dialog that edits the "project-status" documents: one row per status
// with its order text and description. Nothing is written before Save;
// Save deletes the removed statuses and writes the changed and new ones.
class PROJECT_STATUS : public QDialog
{
    Q_OBJECT
public:
    explicit PROJECT_STATUS(QWidget *parent = nullptr);
    ~PROJECT_STATUS() override;

    QStandardItemModel *model = nullptr;
    QSet<QByteArray> removedIds;
    Ui::PROJECT_STATUS *ui;

public slots:
    void slotAdd();
    void slotDel();
    void accept() override;

private:
    void reload();
    // Writes one row; false when the server refused it.
    bool saveRow(int row);
};

#endif
