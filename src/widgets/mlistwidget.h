#ifndef ORVI_WIDGETS_MLISTWIDGET_H
#define ORVI_WIDGETS_MLISTWIDGET_H

#include <QWidget>

class QFrame;

namespace Ui {
class MListWidget;
}

// A titled block of rows that the user can fold away, for the previews.
// Owners call clear() first, then setTitle() and addWidget()/addText() per
// item; a folded block stays folded across clear().
class MListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MListWidget(QWidget *parent = nullptr);
    ~MListWidget() override;

    void setTitle(const QString &title);
    void addWidget(QWidget *widget);
    // A label showing format with its %1 replaced by value.
    void addText(const QString &value, const QString &format);
    int count() const;

public slots:
    void clear();
    void slotVisible(bool visible);

protected slots:
    void slotButtonToggled(bool checked);

private:
    void ensureFrame();

    Ui::MListWidget *ui;
    QFrame *m_frame = nullptr;
    bool m_visible = true;
};

#endif
