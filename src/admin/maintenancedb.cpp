/*
 * Fills the database chooser, shows the figures of the chosen database and enables the maintenance
 * buttons only if its credentials pass the access check. init() runs slotDbChanged() once by hand,
 * and later changes of the combo box reach it by signal. Recreating the views is handed to
 * DB_CREATE, whose progress comes back through setProgress(). connectTo() and wait() also serve
 * the maintenance run, which switches the shared REQUEST cache off; the destructor switches it
 * back on if that is still due.
 */
#include "admin/maintenancedb.h"

#include "admin/partner_url.h"
#include "database/msettings.h"
#include "database/request.h"
#include "store/db_create.h"
#include "ui_maintenancedb.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

int MAINTENANCEDB::pollInterval = 3000;
int MAINTENANCEDB::pageSize = 5000;

namespace {

// A missing value gives an empty text, not "0", so a database that does not answer shows blank
// fields instead of a false zero.
QString number(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    return QString::number(value.toLongLong());
}

} // namespace

MAINTENANCEDB::MAINTENANCEDB(QWidget *parent) : QDialog(parent), ui(new Ui::MAINTENANCEDB)
{
    ui->setupUi(this);
    connect(ui->f_ok, &QPushButton::clicked, this, &MAINTENANCEDB::ok);
    connect(ui->f_recreate, &QPushButton::clicked, this, &MAINTENANCEDB::recreate);
    init();
}

MAINTENANCEDB::~MAINTENANCEDB()
{
    // Covers a dialog that is destroyed while a run still has the cache off.
    if (cacheSwitchedOff)
        REQUEST::setCacheOn(true);
    delete ui;
}

void MAINTENANCEDB::init()
{
    const QVariantList entries = MSettings::instance()->value(QStringLiteral("db/databases")).toList();
    QVariantMap local;
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        ui->f_database->addItem(PARTNER_URL::entryText(entry), entry);
        // If several entries carry the flag, the last one is preselected.
        if (entry.value(QStringLiteral("flag")).toString() == QLatin1String("local"))
            local = entry;
    }
    // Without a local entry nothing is selected, and currentEntry() then returns an empty map.
    ui->f_database->setCurrentIndex(local.isEmpty() ? -1 : ui->f_database->findData(local));
    // Connected only after filling and preselecting, because adding the first item already changes
    // the current index, and each call of the slot sends several requests.
    connect(ui->f_database, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &MAINTENANCEDB::slotDbChanged);
    slotDbChanged(ui->f_database->currentIndex());
}

QVariantMap MAINTENANCEDB::currentEntry() const
{
    return ui->f_database->currentData().toMap();
}

void MAINTENANCEDB::connectTo(REQUEST *request, const QVariantMap &entry)
{
    request->scheme
        = entry.value(QStringLiteral("ssl")).toBool() ? QStringLiteral("https") : QStringLiteral("http");
    request->hostname = entry.value(QStringLiteral("hostname")).toString();
    request->dbname = entry.value(QStringLiteral("database")).toString();
    request->port = entry.value(QStringLiteral("port")).toInt();
    request->user = entry.value(QStringLiteral("user")).toString();
    request->password = PARTNER_URL::entryPassword(entry, QStringLiteral("password"));
    request->silent = true;
    request->checkUnauthorized = false;
    // The figures and the steps of a run must see what the server holds now, not an earlier
    // answer.
    request->caching = false;
}

void MAINTENANCEDB::setControlsEnabled(bool on)
{
    ui->f_ok->setEnabled(on);
    ui->f_settings->setEnabled(on);
    ui->f_recreate->setEnabled(on);
}

void MAINTENANCEDB::slotDbChanged(int)
{
    const QVariantMap entry = currentEntry();
    REQUEST request;
    connectTo(&request, entry);

    // An empty path addresses the database itself, which answers with its information document.
    const QVariantMap info = request.get(QByteArray());
    const QVariantMap sizes = info.value(QStringLiteral("sizes")).toMap();
    ui->f_document_count->setText(number(info.value(QStringLiteral("doc_count"))));
    ui->f_deleted_document_count->setText(number(info.value(QStringLiteral("doc_del_count"))));
    // CouchDB 3 gives the sizes only under "sizes".
    ui->f_database_size->setText(
        number(info.contains(QStringLiteral("data_size")) ? info.value(QStringLiteral("data_size"))
                                                          : sizes.value(QStringLiteral("active"))));
    ui->f_disk_size->setText(
        number(info.contains(QStringLiteral("disk_size")) ? info.value(QStringLiteral("disk_size"))
                                                          : sizes.value(QStringLiteral("file"))));
    const qlonglong documents = info.value(QStringLiteral("doc_count")).toLongLong();

    // "total_rows" counts the whole view whatever the limit is, so a single row is enough to learn
    // it.
    const QueryItems one { qMakePair(QStringLiteral("limit"), QString::fromUtf8(REQUEST::json(1))) };
    const qlonglong orvi = request.get(QByteArrayLiteral("_design/lists/_view/all-documents"), one)
                               .value(QStringLiteral("total_rows"))
                               .toLongLong();
    const qlonglong links = request.get(QByteArrayLiteral("_design/lists/_view/all-links"), one)
                                .value(QStringLiteral("total_rows"))
                                .toLongLong();
    ui->f_orvi_count->setText(QString::number(orvi));
    ui->f_links_count->setText(QString::number(links));
    // What remains are documents in neither view, design documents among them: 1000 documents with
    // 700 program documents and 250 links leave 50.
    ui->f_other_count->setText(QString::number(documents - orvi - links));

    // The entry's normal user is tried first, the server administrator second. ok() repeats the
    // same sequence, because this request and the credentials that passed end with the method.
    bool allowed = request.checkAccess(REQUEST::AccessDbAdmin);
    if (!allowed) {
        request.user = entry.value(QStringLiteral("srvadmuser")).toString();
        request.password = PARTNER_URL::entryPassword(entry, QStringLiteral("srvadmpassword"));
        allowed = request.checkAccess(REQUEST::AccessDbAdmin);
    }
    if (allowed)
        ui->f_access_message->clear();
    else
        ui->f_access_message->setText(tr("You have not rights to maintenance the database."));
    setControlsEnabled(allowed);
}

void MAINTENANCEDB::recreate()
{
    // setProgress() processes events while the views are rebuilt, so clicks would get through; the
    // controls are locked to keep a second action from starting in the middle.
    ui->f_ok->setEnabled(false);
    ui->f_cancel->setEnabled(false);
    ui->f_database->setEnabled(false);
    ui->f_recreate->setEnabled(false);
    const QVariantMap entry = currentEntry();
    {
        DB_CREATE creator(this);
        connect(&creator, &DB_CREATE::sigProgress, this, &MAINTENANCEDB::setProgress);
        creator.recreate(entry.value(QStringLiteral("hostname")).toString().toUtf8(),
            entry.value(QStringLiteral("port")).toInt(), entry.value(QStringLiteral("ssl")).toBool(),
            entry.value(QStringLiteral("database")).toString().toUtf8(),
            entry.value(QStringLiteral("user")).toString().toUtf8(),
            PARTNER_URL::entryPassword(entry, QStringLiteral("password")).toUtf8());
    }
    ui->f_ok->setEnabled(true);
    ui->f_cancel->setEnabled(true);
    ui->f_database->setEnabled(true);
    ui->f_recreate->setEnabled(true);
}

void MAINTENANCEDB::setProgress(int value, int maximum)
{
    ui->f_progressbar->setRange(0, maximum);
    ui->f_progressbar->setValue(value);
    // Lets the bar repaint during work that does not return to the main event loop.
    QCoreApplication::processEvents();
}

// Runs a local event loop until the timer fires, so the window keeps repainting and also keeps
// reacting to input; callers lock what must not be used meanwhile.
void MAINTENANCEDB::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void MAINTENANCEDB::reject()
{
    QDialog::reject();
}
