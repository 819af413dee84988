/*
 * Keeps dated status rows, one of which can be an automatic row that follows the status during
 * editing. That row is recognised by a Qt::UserRole mark on its column 0, which autoRow() looks up
 * for both setAutoStatus() and removeAutoStatus(). value() does not read the mark, so a history
 * loaded from a document has no automatic row and the next setAutoStatus() adds one. A delegate on
 * column 0 edits and shows the dates.
 */
#include "document/formlist_status_history.h"

#include "database/clock.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/mtreeview.h"

#include <QStyledItemDelegate>

namespace {

// Dates of the status history: the program's date-time editor, which reads
// the typed forms it knows; what it cannot read leaves the cell empty.
class StatusDateDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new MDateTimeEditWithCalendar(new MDateTimeEdit, parent);
        editor->setModelIndex(index);
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // This cast and the one in setModelData() rely on createEditor() returning this very
        // editor type.
        static_cast<MDateTimeEditWithCalendar *>(editor)->setDateTime(index.data(Qt::EditRole).toDateTime());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<MDateTimeEditWithCalendar *>(editor)->dateTime(), Qt::EditRole);
    }
    // In the date format the editors write, as the user set it.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        // Tests the type because only a real QDateTime can be put in the user's format; other
        // values keep the default text.
        if (value.userType() == QMetaType::QDateTime)
            return MDateTimeEdit::dateTimeText(value.toDateTime());
        return QStyledItemDelegate::displayText(value, locale);
    }
};

} // namespace

FORMLIST_STATUS_HISTORY_MODEL::FORMLIST_STATUS_HISTORY_MODEL(QObject *parent)
    : FORMLIST_ROW_MODEL({ QStringLiteral("app-orvi/status-history"), QStringLiteral("date"),
                             QStringLiteral("status"), true, false },
        parent)
{
}

FORMLIST_STATUS_HISTORY::FORMLIST_STATUS_HISTORY(QWidget *parent) : FORMLIST_PAIRS(parent)
{
    // A view does not take ownership of its delegates, so the list is made the parent.
    view()->setItemDelegateForColumn(0, new StatusDateDelegate(this));
}

QString FORMLIST_STATUS_HISTORY::listName()
{
    return QStringLiteral("formlist_status_history");
}

FORMLIST_ROW_MODEL *FORMLIST_STATUS_HISTORY::newModel()
{
    return new FORMLIST_STATUS_HISTORY_MODEL(this);
}

QStringList FORMLIST_STATUS_HISTORY::headerTitles()
{
    return { tr("Date"), tr("Status") };
}

int FORMLIST_STATUS_HISTORY::autoRow() const
{
    if (!model)
        return -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Qt::UserRole).toBool())
            return row;
    }
    return -1;
}

void FORMLIST_STATUS_HISTORY::setAutoStatus(const QString &status)
{
    if (!model)
        slotCreateModel();
    const int row = autoRow();
    if (row >= 0) {
        // Only the status is replaced. A change to "Open" at 10:00 and one to "Closed" at 10:05
        // leave a single row, dated 10:00 with "Closed".
        model->setData(model->index(row, 1), status, Qt::EditRole);
        return;
    }
    model->insertRow(0);
    // Marked before the date and status are written, so whatever reacts to those changes already
    // finds the row through autoRow().
    model->setData(model->index(0, 0), true, Qt::UserRole);
    model->setData(model->index(0, 0), Clock::now(), Qt::EditRole);
    model->setData(model->index(0, 1), status, Qt::EditRole);
}

void FORMLIST_STATUS_HISTORY::removeAutoStatus()
{
    // autoRow() also gives -1 when there is no model, so the test below covers that case too.
    const int row = autoRow();
    if (row >= 0)
        model->removeRow(row);
}
