// How a list fills: its set-up and fill cycle as one state, the hooks of
// the shared fill step, which its DOCUMENTLIST_FILLER runs, and the
// connection and filter keys that its reads use.
#include "lists/documentlist.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "database/usercache.h"
#include "lists/documentlist_filler.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_scripts.h"
#include "lists/mproxymodel.h"
#include "preview/document_preview_abstract.h"
#include "ui_documentlist.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItem>
#include <QTimer>

bool DOCUMENTLIST::zoneGranted(const QVariantList &zones)
{
    // Without the user's zones (tools, tests) only unzoned documents show.
    return orvi::userCache ? orvi::userCache->hasZoneAccess(zones) : zones.isEmpty();
}

bool DOCUMENTLIST::hasConnectionOverride() const
{
    return !hostname.isEmpty() && !dbname.isEmpty() && port > 0;
}

void DOCUMENTLIST::applyConnection(REQUEST *request) const
{
    if (!hasConnectionOverride())
        return;
    const bool sameServer
        = request->hostname.compare(hostname, Qt::CaseInsensitive) == 0 && request->port == port;
    request->hostname = hostname;
    request->dbname = dbname;
    request->port = port;
    // The document cache holds the working database's documents.
    request->caching = false;
    // Another server never sees the working database's credentials, only
    // those given for the entry.
    if (!scheme.isEmpty())
        request->scheme = scheme;
    if (ownCredentials)
        request->checkUnauthorized = false;
    if (ownCredentials || !sameServer || !user.isEmpty()) {
        request->user = user;
        request->password = password;
    }
}

QVariantList DOCUMENTLIST::viewRows(const QByteArray &view, int keyCount)
{
    return m_filler->viewRows(view, keyCount);
}

QByteArray DOCUMENTLIST::filterJson(int keyCount)
{
    return filterJson(filterIds, keyCount);
}

QByteArray DOCUMENTLIST::filterJson(const QVariantList &ids)
{
    bool ok = false;
    const QByteArray text = Json::serialize(ids, &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE(tr("An error occured"),
            tr("Sorry, there is a problem with data serializing in DOCUMENTLIST::filterJson()")));
    }
    return text;
}

QByteArray DOCUMENTLIST::filterJson(const QVariantList &ids, int keyCount)
{
    if (keyCount < 1)
        return filterJson(ids);
    QVariantList keys;
    keys.reserve(ids.size() * keyCount);
    for (const QVariant &id : ids) {
        for (int j = 0; j < keyCount; ++j)
            keys.append(QVariant(QVariantList { id, j }));
    }
    return filterJson(keys);
}

QMap<QString, QVariant> DOCUMENTLIST::linkedValues(const QByteArray &view, const QVariantList &rows, int kind)
{
    return m_filler->linkedValues(view, rows, kind);
}

void DOCUMENTLIST::fillFromView(const QByteArray &view, int keyCount, const QList<LinkKind> &links)
{
    m_filler->fill(view, keyCount, links);
}

void DOCUMENTLIST::fillCells(const QVariantMap &, const QList<QStandardItem *> &) { }

void DOCUMENTLIST::addLinkedValue(const QList<QStandardItem *> &, int, const QVariant &) { }

void DOCUMENTLIST::replaceRows(const QList<QList<QStandardItem *>> &rows)
{
    // One model reset instead of a signal per row: the proxy maps and sorts
    // the new rows once, and nothing sorts row by row meanwhile. (Switching
    // the proxy's dynamic sorting off and on again around it would only add
    // a second sort.)
    model->replaceRows(rows);
}

void DOCUMENTLIST::appendRows(const QList<QList<QStandardItem *>> &rows)
{
    model->appendRows(rows);
}

void DOCUMENTLIST::fillEnded() { }

DOCUMENTLIST::KeptSelection DOCUMENTLIST::keepSelection() const
{
    KeptSelection kept;
    for (const QModelIndex &index : selectedRows())
        kept.selected.insert(index.data(DOCUMENTLIST_MODEL::IdRole).toByteArray());
    const QModelIndex current = ui->f_treeview->currentIndex();
    if (current.isValid())
        kept.current = current.sibling(current.row(), 0).data(DOCUMENTLIST_MODEL::IdRole).toByteArray();
    return kept;
}

void DOCUMENTLIST::restoreSelection(KeptSelection *kept, int first)
{
    QItemSelectionModel *selection = ui->f_treeview->selectionModel();
    if (!selection || (kept->selected.isEmpty() && kept->current.isEmpty()))
        return;
    QItemSelection found;
    QModelIndex current;
    for (int row = qMax(0, first); row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QByteArray id = index.data(DOCUMENTLIST_MODEL::IdRole).toByteArray();
        const QModelIndex shown = proxy->mapFromSource(index);
        if (!shown.isValid())
            continue;
        if (kept->selected.remove(id))
            found.select(shown, shown);
        if (!kept->current.isEmpty() && id == kept->current) {
            current = shown;
            kept->current.clear();
        }
    }
    if (current.isValid())
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    if (!found.isEmpty())
        selection->select(found, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// --- The fill cycle ---

bool DOCUMENTLIST::isStopped() const
{
    switch (m_fillState) {
    case FillState::StoppingAfterSetUp:
    case FillState::StoppingAfterFill:
    case FillState::Stopped:
        return true;
    default:
        return false;
    }
}

bool DOCUMENTLIST::isFilling() const
{
    switch (m_fillState) {
    case FillState::Filling:
    case FillState::FillingAgain:
    case FillState::StoppingAfterFill:
        return true;
    default:
        return false;
    }
}

bool DOCUMENTLIST::isLoaded()
{
    return m_loaded;
}

void DOCUMENTLIST::reload()
{
    // A stopped list starts nothing: it is on its way out.
    if (isStopped())
        return;
    m_loaded = true;
    if (!isFilling()) {
        // A list reloaded right after its construction sets itself up first.
        QPointer<DOCUMENTLIST> self(this);
        QCoreApplication::processEvents();
        if (!self)
            return;
        init();
        if (!self)
            return;
    }
    advance(FillEvent::Reload);
}

void DOCUMENTLIST::stop()
{
    advance(FillEvent::Stop);
    if (preview)
        preview->stop();
}

void DOCUMENTLIST::markStopped()
{
    advance(FillEvent::MarkStopped);
}

void DOCUMENTLIST::slotReloaded()
{
    m_scripts.reset();
    advance(FillEvent::FillEnds);
}

void DOCUMENTLIST::advance(FillEvent event)
{
    enum class Then { Nothing, StartFill, FinishFill, Reload, Go };
    Then then = Then::Nothing;
    const FillState state = m_fillState;
    auto to = [this, &then](FillState next, Then action = Then::Nothing) {
        m_fillState = next;
        then = action;
    };
    switch (event) {
    case FillEvent::SetUpBegins:
        to(FillState::SettingUp);
        break;
    case FillEvent::SetUpEnds:
        if (state == FillState::StoppingAfterSetUp)
            // Stopped while the columns were read: no fill follows to end it.
            to(FillState::Stopped, Then::Go);
        else if (state == FillState::SettingUpThenFill)
            to(FillState::Idle, Then::Reload);
        else
            to(FillState::Idle);
        break;
    case FillEvent::Reload:
        switch (state) {
        case FillState::New:
        case FillState::SettingUp:
        case FillState::SettingUpThenFill:
            // init() waits for the custom columns; it reloads when it is done.
            to(FillState::SettingUpThenFill);
            break;
        case FillState::Idle:
            to(FillState::Filling, Then::StartFill);
            break;
        case FillState::Filling:
        case FillState::FillingAgain:
            to(FillState::FillingAgain);
            break;
        default: // stopped
            break;
        }
        break;
    case FillEvent::FillEnds:
        switch (state) {
        case FillState::FillingAgain:
            to(FillState::Filling, Then::StartFill);
            break;
        case FillState::Filling:
            to(FillState::Idle, Then::FinishFill);
            break;
        case FillState::StoppingAfterFill:
            to(FillState::Stopped, Then::Go);
            break;
        case FillState::StoppingAfterSetUp:
        case FillState::Stopped:
            to(state, Then::Go);
            break;
        default:
            // Rows that a model of its own rebuilt outside a fill.
            to(state, Then::FinishFill);
            break;
        }
        break;
    case FillEvent::Stop:
    case FillEvent::MarkStopped: {
        // A running fill, or a set-up still reading its columns, ends the
        // list when it is over; an idle list has nothing to wait for.
        const Then go = event == FillEvent::Stop ? Then::Go : Then::Nothing;
        switch (state) {
        case FillState::SettingUp:
        case FillState::SettingUpThenFill:
            to(FillState::StoppingAfterSetUp);
            break;
        case FillState::Filling:
        case FillState::FillingAgain:
            to(FillState::StoppingAfterFill);
            break;
        case FillState::StoppingAfterSetUp:
        case FillState::StoppingAfterFill:
            break;
        default: // New, Idle, Stopped
            to(FillState::Stopped, go);
            break;
        }
        break;
    }
    }

    switch (then) {
    case Then::Nothing:
        break;
    case Then::StartFill:
        startFill();
        break;
    case Then::FinishFill:
        finishFill();
        break;
    case Then::Reload:
        reload();
        break;
    case Then::Go:
        deleteLater();
        break;
    }
}

void DOCUMENTLIST::startFill()
{
    // This fill reads what the saves announced so far wrote.
    m_followTimer->stop();
    actionRefresh->setEnabled(false);
    ui->f_search_widget->setEnabled(false);
    m_scripts.reset();
    reloadCustomColumns();
    // The scripts' process gets ready while the rows are read.
    if (!columnScripts.isEmpty())
        scripts()->prepare(columnScripts);
    QTimer::singleShot(0, this, &DOCUMENTLIST::reloadModel);
}

void DOCUMENTLIST::finishFill()
{
    fitColumnsOnce();
    ui->f_treeview->sortByIndicator();
    if (!ui->f_findtext->text().isEmpty())
        slotFind();
    actionRefresh->setEnabled(true);
    ui->f_search_widget->setEnabled(true);
}
