/*
 * Keeps time intervals in a three-column item model and shows them in an editable list. Writing a
 * From or To cell runs slotItemChanged(), which recomputes the hours of that row and sends out the
 * new total; the widget passes the signal on. setValue() and value() convert between the rows and
 * a list of from/to maps, which leaves the hours out because they follow from the two ends. The
 * model is created on first need, so methods that add rows call slotCreateModel() when there is
 * none.
 */
#include "records/formlist_timetrack.h"

#include "database/textfunctions.h"
#include "lists/documentlist_delegate.h"
#include "records/formlist_timetrack_maintenance.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QDataStream>
#include <QMimeData>
#include <QToolButton>

namespace {
const QString trackMime = QStringLiteral("app-orvi/timetrack");
const QString plainMime = QStringLiteral("text/plain");
} // namespace

FORMLIST_TIMETRACK_MODEL::FORMLIST_TIMETRACK_MODEL(QObject *parent) : QStandardItemModel(parent)
{
    connect(this, &QStandardItemModel::itemChanged, this, &FORMLIST_TIMETRACK_MODEL::slotItemChanged);
    // Removed rows change the total as much as edited ones.
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this] { emit durationChanged(durationSum()); });
}

QDateTime FORMLIST_TIMETRACK_MODEL::from(int row) const
{
    return index(row, ColumnFrom).data(Qt::DisplayRole).toDateTime();
}

QDateTime FORMLIST_TIMETRACK_MODEL::to(int row) const
{
    return index(row, ColumnTo).data(Qt::DisplayRole).toDateTime();
}

double FORMLIST_TIMETRACK_MODEL::duration() const
{
    double hours = 0;
    for (int row = 0; row < rowCount(); ++row) {
        const QDateTime start = from(row);
        const QDateTime end = to(row);
        if (start.isValid() && end.isValid())
            hours += start.secsTo(end) / 3600.0;
    }
    return hours;
}

double FORMLIST_TIMETRACK_MODEL::durationSum() const
{
    double hours = 0;
    for (int row = 0; row < rowCount(); ++row)
        hours += index(row, ColumnDuration).data(Qt::DisplayRole).toDouble();
    return hours;
}

void FORMLIST_TIMETRACK_MODEL::slotItemChanged(QStandardItem *item)
{
    if (item->column() != ColumnFrom && item->column() != ColumnTo)
        return;
    const int row = item->row();
    const QDateTime start = from(row);
    const QDateTime end = to(row);
    // A row with one end missing gets 0, as a new row does between the writing of its From and its
    // To.
    const QVariant hours
        = start.isValid() && end.isValid() ? QVariant(start.secsTo(end) / 3600.0) : QVariant(0);
    // The type is compared as well as the value, because Qt takes an int 0 and a double 0.0 for
    // equal.
    const QModelIndex cell = index(row, ColumnDuration);
    // Writing the Duration cell comes back here; it returns at the column test.
    if (cell.data(Qt::DisplayRole) != hours || cell.data(Qt::DisplayRole).type() != hours.type())
        setData(cell, hours, Qt::EditRole);
    // Sent for each changed end, so filling both ends of a new row reports the total twice.
    emit durationChanged(durationSum());
}

QString FORMLIST_TIMETRACK_MODEL::cellText(const QVariant &value)
{
    if (value.type() == QVariant::DateTime) {
        const QDateTime when = value.toDateTime();
        // The text names no zone and Qt reads such a text back as local time, so a UTC value must
        // be converted first: at two hours ahead of UTC, 08:00 UTC is written as 10:00:00.
        return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
                              : QString();
    }
    return value.toString();
}

QStringList FORMLIST_TIMETRACK_MODEL::mimeTypes() const
{
    return { trackMime, plainMime };
}

QMimeData *FORMLIST_TIMETRACK_MODEL::mimeData(const QModelIndexList &indexes) const
{
    auto *data = new QMimeData;
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // A lone cell takes this path; a selected row brings one index per column and is written as a
    // map below.
    if (indexes.size() == 1) {
        stream << cellText(indexes.first().data(Qt::DisplayRole));
        data->setData(plainMime, payload);
        return data;
    }
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        // A row turns up once for each selected column but may be written only once, or the drop
        // would duplicate it.
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    for (int row : qAsConst(rows)) {
        QVariantMap record;
        record.insert(QStringLiteral("from"), cellText(index(row, ColumnFrom).data(Qt::DisplayRole)));
        record.insert(QStringLiteral("to"), cellText(index(row, ColumnTo).data(Qt::DisplayRole)));
        stream << record;
    }
    data->setData(trackMime, payload);
    return data;
}

bool FORMLIST_TIMETRACK_MODEL::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &)
{
    if (action == Qt::IgnoreAction || !data)
        return false;
    // Rows are read from the track format alone; the text of a single cell leaves this empty and
    // the drop is refused.
    const QByteArray payload = data->data(trackMime);
    if (payload.isEmpty())
        return false;
    QDataStream stream(payload);
    // The payload holds no row count, so reading goes on to its end. A damaged map stops the loop,
    // and the rows inserted before it stay.
    while (!stream.atEnd()) {
        QVariantMap record;
        stream >> record;
        if (stream.status() != QDataStream::Ok)
            break;
        // Each row goes in at the top, whatever the drop position, so dropped rows A, B end up as
        // B, A.
        insertRow(0);
        // The ends stay texts in the cells; from() and to() turn them into date-times when they
        // read them.
        setData(index(0, ColumnFrom), record.value(QStringLiteral("from")).toString(), Qt::EditRole);
        setData(index(0, ColumnTo), record.value(QStringLiteral("to")).toString(), Qt::EditRole);
    }
    return true;
}

Qt::ItemFlags FORMLIST_TIMETRACK_MODEL::flags(const QModelIndex &index) const
{
    // The area outside the rows accepts drops too, so that an empty list can receive rows.
    if (!index.isValid())
        return QStandardItemModel::flags(index) | Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = QStandardItemModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // The hours are derived, so a typed value would disagree with From and To.
    if (index.column() == ColumnDuration)
        f &= ~Qt::ItemIsEditable;
    return f;
}

FORMLIST_TIMETRACK::FORMLIST_TIMETRACK(QWidget *parent) : FORMLIST(parent)
{
    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    delegate->setColumnType(0, DOCUMENTLIST_DELEGATE::ColumnDateTime);
    delegate->setColumnType(1, DOCUMENTLIST_DELEGATE::ColumnDateTime);
    delegate->setColumnType(2, DOCUMENTLIST_DELEGATE::ColumnDuration);
    view()->setItemDelegate(delegate);
    // Selecting whole rows makes a drag carry both ends of an interval.
    view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    maintenanceAction = new QAction(QIcon(QStringLiteral(":/preferences.svg")), tr("Maintenance"), this);
    connect(maintenanceAction, &QAction::triggered, this, &FORMLIST_TIMETRACK::slotMaintenance);
    auto *button = new QToolButton(this);
    button->setDefaultAction(maintenanceAction);
    addToolWidget(button);
    view()->addAction(maintenanceAction);
}

void FORMLIST_TIMETRACK::createModel()
{
    auto *trackModel = new FORMLIST_TIMETRACK_MODEL(this);
    model = trackModel;
    // The columns must exist first: setHeaderData() refuses a section beyond the column count.
    model->insertColumns(0, 3);
    model->setHeaderData(0, Qt::Horizontal, tr("From"), Qt::EditRole);
    model->setHeaderData(1, Qt::Horizontal, tr("To"), Qt::EditRole);
    model->setHeaderData(2, Qt::Horizontal, durationHeading(tr("Duration")), Qt::EditRole);
    connect(trackModel, &FORMLIST_TIMETRACK_MODEL::durationChanged, this,
        &FORMLIST_TIMETRACK::slotDurationChanged);
}

QString FORMLIST_TIMETRACK::listName()
{
    return QStringLiteral("formlist_timetrack");
}

FORMLIST_TIMETRACK_MODEL *FORMLIST_TIMETRACK::trackModel() const
{
    // The cast holds because createModel() puts in this model type; before that the result is
    // null.
    return static_cast<FORMLIST_TIMETRACK_MODEL *>(model);
}

void FORMLIST_TIMETRACK::setValue(const QVariant &list)
{
    if (!model)
        slotCreateModel();
    for (const QVariant &element : list.toList()) {
        const QVariantMap track = element.toMap();
        // Rows already present are kept, and the new ones go above them in reverse order of the
        // list.
        model->insertRow(0);
        model->setData(model->index(0, 0), track.value(QStringLiteral("from")).toDateTime(), Qt::EditRole);
        model->setData(model->index(0, 1), track.value(QStringLiteral("to")).toDateTime(), Qt::EditRole);
    }
    // Enabling sorting sorts the view at once, so it comes after the rows are filled in.
    view()->setSortingEnabled(true);
}

QVariant FORMLIST_TIMETRACK::value()
{
    QVariantList list;
    // Without a model there are no rows, so reading the value need not create one.
    if (!model)
        return list;
    for (int row = 0; row < model->rowCount(); ++row) {
        QVariantMap track;
        // Cells are handed out as they stand: a date-time for a loaded row, a text for a dropped
        // one.
        track.insert(QStringLiteral("from"), model->index(row, 0).data(Qt::DisplayRole));
        track.insert(QStringLiteral("to"), model->index(row, 1).data(Qt::DisplayRole));
        list.append(track);
    }
    return list;
}

double FORMLIST_TIMETRACK::duration()
{
    return model ? trackModel()->duration() : 0.0;
}

void FORMLIST_TIMETRACK::addTrack(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return;
    if (!model)
        slotCreateModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        // Both sides are compared as points in time, so a pair that is listed as text, or in
        // another zone, is still recognised.
        if (trackModel()->from(row) == from && trackModel()->to(row) == to)
            return;
    }
    model->insertRow(0);
    model->setData(model->index(0, 0), from, Qt::EditRole);
    model->setData(model->index(0, 1), to, Qt::EditRole);
    model->setData(model->index(0, 2), from.secsTo(to) / 3600.0, Qt::EditRole);
}

void FORMLIST_TIMETRACK::slotDurationChanged(double hours)
{
    emit durationChanged(hours);
}

void FORMLIST_TIMETRACK::slotMaintenance()
{
    if (!model)
        slotCreateModel();
    // The dialog deletes itself in accept() and reject(), so it must not be deleted here.
    auto *dialog = new FORMLIST_TIMETRACK_maintenance(this);
    // Must be set before the dialog runs, since clean() does nothing without a model.
    dialog->model = trackModel();
    DialogAnswerer::exec(dialog);
}
