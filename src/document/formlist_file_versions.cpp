/*
 * Turns the attachment list into a time-ordered store of one file's contents. addVersion() names
 * each upload after the clock's current second, and lastVersionName() and slotClean() find the
 * newest purely by comparing those names as text, so the name pattern and the comparison must
 * change together. fileName affects how a version is opened or saved, not what it is called in the
 * list.
 */
#include "document/formlist_file_versions.h"

#include "database/clock.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QStandardItemModel>
#include <QToolButton>

namespace {

const QString versionFormat = QStringLiteral("yyyy-MM-dd-HHmmss");
// Versions of one second after the first get "-0001", "-0002", ...: longer
// than the first name, so after it, and below the next second's name.
const int counterWidth = 4;

} // namespace

FORMLIST_FILE_VERSIONS::FORMLIST_FILE_VERSIONS(QWidget *parent) : FORMLIST_ATTACHMENT(parent)
{
    actionAdd->setEnabled(false);
    actionAdd->setVisible(false);
    addButton()->setEnabled(false);
    addButton()->setVisible(false);

    // The tool button and the view share this one action, so its state and text apply to both.
    auto *clean = new QAction(QIcon(QStringLiteral(":/clean.svg")), tr("Clean old versions"), this);
    clean->setObjectName(QStringLiteral("actionClean"));
    connect(clean, &QAction::triggered, this, &FORMLIST_FILE_VERSIONS::slotClean);
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("f_clean"));
    button->setDefaultAction(clean);
    addToolWidget(button);
    view()->addAction(clean);
}

void FORMLIST_FILE_VERSIONS::setVersions(const QVariantMap &document, const QString &name)
{
    setValue(document);
    fileName = name;
}

QString FORMLIST_FILE_VERSIONS::lastVersionName() const
{
    QString newest;
    if (!model)
        return newest;
    // Row order plays no part here. Text comparison finds the latest time because each part of the
    // name has a fixed width and the largest unit comes first.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString name = model->item(row, 0)->text();
        if (newest.isEmpty() || newest < name)
            newest = name;
    }
    return newest;
}

void FORMLIST_FILE_VERSIONS::addVersion(const QByteArray &data, const QString &contentType)
{
    const QString second = Clock::now().toString(versionFormat);
    QString name = second;
    if (model) {
        // -1 means no version of this second exists, so the bare time is the name; 0 stands for
        // the bare name, a positive number for the highest counter. With "...-101500" and
        // "...-101500-0001" present, last becomes 1 and the new name ends in "-0002". Taking the
        // highest counter instead of counting rows still gives a later name after earlier versions
        // were removed.
        int last = -1;
        const QString prefix = second + QLatin1Char('-');
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString existing = model->item(row, 0)->text();
            if (existing == second) {
                last = qMax(last, 0);
            } else if (existing.startsWith(prefix)) {
                bool ok = false;
                const int counter = existing.mid(prefix.size()).toInt(&ok);
                if (ok)
                    last = qMax(last, counter);
            }
        }
        if (last >= 0)
            name = prefix + QStringLiteral("%1").arg(last + 1, counterWidth, 10, QLatin1Char('0'));
    }
    insertNewRow(name, contentType, data, data.size());
    makeCurrent(0);
}

void FORMLIST_FILE_VERSIONS::slotClean()
{
    if (!model)
        return;
    const QString newest = lastVersionName();
    // Goes from the bottom up, because removing a row shifts only the rows below it, which are
    // already done.
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->item(row, 0)->text() != newest)
            model->removeRow(row);
    }
}

void FORMLIST_FILE_VERSIONS::slotOpen(const QModelIndex &idx)
{
    if (!idx.isValid())
        return;
    const QString version = model->item(idx.row(), 0)->text();
    // While no file name is set, the version's own name serves instead.
    openRow(idx.row(), fileName.isEmpty() ? version : fileName);
}

void FORMLIST_FILE_VERSIONS::slotSaveAs()
{
    const QModelIndex index = view()->currentIndex();
    if (!index.isValid())
        return;
    const QString version = model->item(index.row(), 0)->text();
    saveRowAs(index.row(), fileName.isEmpty() ? version : fileName);
}
