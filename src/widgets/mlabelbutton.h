#ifndef ORVI_WIDGETS_MLABELBUTTON_H
#define ORVI_WIDGETS_MLABELBUTTON_H

#include <QLabel>

// A label that acts as a button: clicked() comes when the mouse is released
// over it. Its text can be neither selected nor followed as a link.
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
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void init();
};

#endif
