#ifndef ORVI_WIDGETS_MCOLORWIDGET_H
#define ORVI_WIDGETS_MCOLORWIDGET_H

#include <QWidget>

namespace Ui {
class MColorWidget;
}

// The "color" field of the document forms: a button that opens the colour
// dialog, a button that clears, and a label showing the colour's name on
// that colour. The dialog offers the colours already used in the database
// (in zone mode those of the security zones) as its custom colours.
class MColorWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MColorWidget(QWidget *parent = nullptr, int mode = 0);
    ~MColorWidget() override;

    QString colorName() const;
    void setColorName(const QString &name);

    // 0: colours of all documents; 1: colours of the security zones.
    int mode = 0;

private slots:
    void setColor();
    void clearColor();

private:
    void loadCustomColors();

    Ui::MColorWidget *ui;
};

#endif
