#ifndef ORVI_RECORDS_DOCUMENT_FORM_MAP_H
#define ORVI_RECORDS_DOCUMENT_FORM_MAP_H

#include "widgets/maps_google.h"

#include <QByteArray>
#include <QVariantMap>
#include <QWidget>

class DOCUMENT_FORM;
class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class DOCUMENT_form_map;
}

// The "Map" tab of the person and company forms: the address lines, the
// position and a map of it. The owning form hands it the whole document in
// fromMap() and lets toMap() add the address keys ("address", "street",
// "city", "zip", "county", "state", "latitude", "longitude", "zoom").
// The form's widgets are reachable under their object names.
class DOCUMENT_form_map : public QWidget
{
    Q_OBJECT
public:
    explicit DOCUMENT_form_map(QWidget *parent = nullptr);
    ~DOCUMENT_form_map() override;

    void fromMap(const QVariantMap &document, DOCUMENT_FORM *form = nullptr);
    void toMap(QVariantMap &document);

    // The "_id" of the document last given to fromMap(); empty for a new one.
    QByteArray documentId() const { return m_id; }

    // The radius of "Show neighborhood", in kilometres.
    static constexpr double neighborhoodRadius = 500.0;

public slots:
    void setLocation(double latitude, double longitude);

protected:
    void focusInEvent(QFocusEvent *event) override;

private slots:
    void slotRetrieve();
    void slotNeighborhood();
    void slotPositionChanged(double value);
    void slotGoogleChangedPosition(double latitude, double longitude);
    void slotGoogleSetPosition(double latitude, double longitude);
    void slotGoogleRejected();

public:
    QLineEdit *f_address;
    QLineEdit *f_street;
    QLineEdit *f_city;
    QLineEdit *f_zip;
    QLineEdit *f_county;
    QLineEdit *f_state;
    QDoubleSpinBox *f_latitude;
    QDoubleSpinBox *f_longitude;
    QCheckBox *f_okoli;
    QPushButton *f_dotaz;
    QPushButton *f_retrieve;
    MAPS_GOOGLE *f_browser;

private:
    Ui::DOCUMENT_form_map *ui;
    QByteArray m_id;
    // The marker is being moved to the boxes' values.
    bool m_followingBoxes = false;
};

#endif
