#ifndef ORVI_RECORDS_ZONES_WIDGET_H
#define ORVI_RECORDS_ZONES_WIDGET_H

#include "ui_zones_widget.h"

#include <QList>
#include <QVariant>
#include <QWidget>

class QStandardItemModel;

// The zone field of the document forms: a strip of zone icons, one per zone
// of the document (the zone's name as tooltip), with actions to add zones
// through the zone selector and to remove the selected ones. A new document
// gets the current user's zones.
class ZONES_WIDGET : public QWidget, public Ui::ZONES_WIDGET
{
    Q_OBJECT
public:
    explicit ZONES_WIDGET(QWidget *parent = nullptr);

    // The document's "zone" and "_id": a stored document shows its own zones,
    // a new one (empty id) the current user's.
    void setZones(const QVariant &zones, const QVariant &id);
    // One id per row, from the first row to the last.
    QVariant zones() const;
    // Adds the ids that no row holds yet, each at the front.
    void addZones(const QList<QByteArray> &ids);
    void showUserZones();

    QStandardItemModel *model = nullptr;

private slots:
    void slotAdd();
    void slotDel();

private:
    void addRow(const QByteArray &id);
};

#endif
