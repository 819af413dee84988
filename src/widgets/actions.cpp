/*
 * Builds an action owned by the given parent, setting icon and tooltip only when they are not
 * empty.
 */
#include "widgets/actions.h"

#include <QIcon>

QAction *Actions::make(QObject *parent, const char *icon, const QString &text, const QString &toolTip)
{
    auto *action = new QAction(text, parent);
    if (icon && *icon)
        action->setIcon(QIcon(QString::fromLatin1(icon)));
    if (!toolTip.isEmpty())
        action->setToolTip(toolTip);
    return action;
}
