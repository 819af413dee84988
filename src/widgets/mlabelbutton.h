#ifndef ORVI_WIDGETS_MLABELBUTTON_H
#define ORVI_WIDGETS_MLABELBUTTON_H

#include <QLabel>

// A label that acts as a button: clicked() comes when the mouse is released
// over it, once per click: the release that ends a double click is not a
// second click. Its text can be neither selected nor followed as a link.
class MLabelButton : public QLabel
{
    Q_OBJECT
public:
    explicit MLabelButton(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    explicit MLabelButton(
        const QString &text, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

signals:
    void clicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void init();

    bool endsDoubleClick = false;
};

#endif
