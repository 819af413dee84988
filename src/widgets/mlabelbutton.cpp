/*
 * Turns mouse releases on a label into clicked() signals. A double click arrives as press,
 * release, double click, release, so mouseDoubleClickEvent sets a flag that silences the next
 * release.
 */
#include "widgets/mlabelbutton.h"

#include <QMouseEvent>

MLabelButton::MLabelButton(QWidget *parent, Qt::WindowFlags f) : QLabel(parent, f)
{
    init();
}

MLabelButton::MLabelButton(const QString &text, QWidget *parent, Qt::WindowFlags f) : QLabel(text, parent, f)
{
    init();
}

void MLabelButton::init()
{
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void MLabelButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first release of a double click has clicked already.
    endsDoubleClick = true;
    QLabel::mouseDoubleClickEvent(event);
}

void MLabelButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Read and cleared on each release, inside the label or not, so the next click counts again.
    const bool second = endsDoubleClick;
    endsDoubleClick = false;
    const QPoint pos = event->pos();
    // The border counts as inside.
    if (!second && pos.x() >= 0 && pos.y() >= 0 && pos.x() <= width() && pos.y() <= height())
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
