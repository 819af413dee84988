/*
 * Offers and translates the task states from a single table. The constructor turns each row into
 * an item that shows the translated text and carries the key as its data. Reading and setting the
 * field go by that key, while statusText() searches the table without a widget.
 */
#include "widgets/mcomboboxstatus.h"

namespace {
// The texts are only marked here and translated by tr() at use, so their context must stay the
// class name.
const struct
{
    const char *key;
    const char *text;
} kStatuses[] = {
    { "notstarted", QT_TRANSLATE_NOOP("MComboBoxStatus", "Not started") },
    { "started", QT_TRANSLATE_NOOP("MComboBoxStatus", "Started") },
    { "stopped", QT_TRANSLATE_NOOP("MComboBoxStatus", "Stopped") },
    { "canceled", QT_TRANSLATE_NOOP("MComboBoxStatus", "Canceled") },
    { "finished", QT_TRANSLATE_NOOP("MComboBoxStatus", "Finished") },
};
} // namespace

MComboBoxStatus::MComboBoxStatus(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    for (const auto &status : kStatuses)
        addItem(tr(status.text), QString::fromLatin1(status.key));
    setCurrentIndex(0);
}

QString MComboBoxStatus::status() const
{
    if (currentIndex() < 0)
        return QString();
    return currentData().toString();
}

void MComboBoxStatus::setStatus(const QString &key)
{
    setCurrentIndex(findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString MComboBoxStatus::statusText(const QString &key)
{
    for (const auto &status : kStatuses) {
        if (key == QLatin1String(status.key))
            return tr(status.text);
    }
    return tr("Unknown");
}
