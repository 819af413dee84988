#ifndef ORVI_WIDGETS_ACTIONS_H
#define ORVI_WIDGETS_ACTIONS_H

#include <QAction>
#include <QObject>
#include <QString>

// How the windows make their actions: the icon of a resource path (none for
// a null or empty path), the text, and a tooltip (Qt's own, the text, when
// empty). What an action does besides is set where it is made.
namespace Actions {

QAction *make(QObject *parent, const char *icon, const QString &text, const QString &toolTip = QString());

// The same, owned by receiver and triggering its slot.
template <typename Receiver, typename Owner>
QAction *make(
    Receiver *receiver, const char *icon, const QString &text, const QString &toolTip, void (Owner::*slot)())
{
    QAction *action = make(static_cast<QObject *>(receiver), icon, text, toolTip);
    QObject::connect(action, &QAction::triggered, receiver, slot);
    return action;
}

} // namespace Actions

#endif
