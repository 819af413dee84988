#ifndef ORVI_RECORDS_ZONES_SELECTOR_H
#define ORVI_RECORDS_ZONES_SELECTOR_H

#include <QDialog>
#include <QList>
#include <QModelIndex>

class QStandardItemModel;

namespace Ui {
class ZONES_SELECTOR;
}

// "Select security zones": every zone of the database (icon and name, then
// the description as plain text); "Select" or a double click accepts.
class ZONES_SELECTOR : public QDialog
{
    Q_OBJECT
public:
    explicit ZONES_SELECTOR(QWidget *parent = nullptr);
    ~ZONES_SELECTOR() override;

    // The ids of the selected rows, each once.
    QList<QByteArray> selectedZones() const;
    void reload();

public slots:
    void slotChoosed(const QModelIndex &index);

private:
    Ui::ZONES_SELECTOR *ui;
    QStandardItemModel *m_model = nullptr;
};

#endif
