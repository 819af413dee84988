#ifndef ORVI_WIDGETS_MADDRESSWIDGET_H
#define ORVI_WIDGETS_MADDRESSWIDGET_H

#include <QVariantMap>
#include <QWidget>

namespace Ui {
class MAddressWidget;
}

// The address block of the person and company previews: a foldable panel
// with the postal address on one line and, when the document has a
// position, a map of it. It only reads the document it is given.
class MAddressWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MAddressWidget(QWidget *parent = nullptr);
    ~MAddressWidget() override;

    void setAddress(const QVariantMap &document);

    // The one-line address of a document ("Street 1, City, State").
    static QString addressText(const QVariantMap &document);
    // Whether the document has a position to show: a latitude and a
    // longitude that both read as numbers other than 0.
    static bool hasPosition(const QVariantMap &document);

public slots:
    void slotVisible(bool visible);

protected slots:
    void slotButtonToggled(bool on);

private:
    Ui::MAddressWidget *ui;
    bool m_visible = true;
};

#endif
