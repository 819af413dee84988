/*
 * Builds the tabs of the preferences dialog, ends it on OK and lists the phones that answer a
 * discovery. The constructor makes the widgets, choices and models before load() runs; accept()
 * saves, then tells the program and has the dialog delete itself. On the phone tab the discover
 * button calls the phone link, whose answers come back from the link's own thread as queued
 * signals and fill the list; another button copies the IMEI of the current row into the field.
 */
#include "preferences/preferences.h"

#include "phonelink/mobilecomm.h"
#include "ui_preferences.h"
#include "widgets/actions.h"
#include "widgets/windowplacement.h"

#include <QAction>
#include <QStandardItemModel>

PREFERENCES::PREFERENCES(QWidget *parent) : QDialog(parent), ui(new Ui::PREFERENCES)
{
    ui->setupUi(this);
    keepWindowOnScreen(this, parent);
    dbChanged = false;
    connect(ui->f_ok, &QPushButton::clicked, this, &PREFERENCES::accept);
    connect(ui->f_cancel, &QPushButton::clicked, this, &PREFERENCES::reject);

    const auto addItems = [](QComboBox *combo, const QList<QPair<QString, int>> &items) {
        for (const auto &item : items)
            combo->addItem(item.first, item.second);
    };
    // The number is the item's data and need not be its position: the third entry carries 3, not
    // 2.
    addItems(ui->f_toolbarstyle, { { tr("Icons"), 0 }, { tr("Text"), 1 }, { tr("Icons and Text"), 3 } });
    addItems(ui->f_durationformat,
        { { tr("Minutes"), 0 }, { tr("Hours"), 1 }, { tr("Days"), 2 }, { tr("H:m"), 3 }, { tr("d H:m"), 4 },
            { tr("d H:m:s"), 5 } });
    addItems(ui->f_datetimeformat,
        { { tr("Default (Locale based)"), 0 }, { tr("d.M.yyyy time"), 1 }, { tr("M/d/yyyy time"), 2 },
            { tr("ISO 8601 Format"), 3 }, { tr("yyyy-MM-dd ISOtime"), 4 } });

    setupDatabaseTab();
    setupMailTab();
    setupPhoneTab();
    load();
}

PREFERENCES::~PREFERENCES()
{
    // Done here and not in accept(), so it happens whichever way the dialog ends, and before ui
    // goes, as the views are reached through it.
    ui->f_db_view->saveHeaderState();
    ui->f_mail_view->saveHeaderState();
    delete ui;
}

void PREFERENCES::accept()
{
    // Saved before the signal, so that its receivers meet the new settings. deleteLater() waits
    // for the event loop, because the click that led here is still being handled by a button of
    // this dialog.
    save();
    QDialog::accept();
    emit preferencesChanged();
    deleteLater();
}

void PREFERENCES::placeActions(QWidget *view, const QList<QPair<QToolButton *, QAction *>> &buttons)
{
    // One action serves both places, so a change to it, such as disabling, shows in the button and
    // the menu alike. Neither call takes ownership.
    for (const QPair<QToolButton *, QAction *> &button : buttons) {
        button.first->setDefaultAction(button.second);
        view->addAction(button.second);
    }
}

void PREFERENCES::setupDatabaseTab()
{
    placeActions(ui->f_db_view,
        {
            { ui->f_db_add,
                Actions::make(
                    this, ":/add.svg", tr("Add new database"), QString(), &PREFERENCES::slotDbAdd) },
            { ui->f_db_edit,
                Actions::make(
                    this, ":/edit.svg", tr("Change database"), QString(), &PREFERENCES::slotDbEdit) },
            { ui->f_db_del,
                Actions::make(this, ":/del.svg", tr("Delete database"), QString(), &PREFERENCES::slotDbDel) },
            { ui->f_db_local,
                Actions::make(
                    this, ":/db-local.svg", tr("Set database local"), QString(), &PREFERENCES::slotDbLocal) },
            { ui->f_db_remote,
                Actions::make(this, ":/db-remote.svg", tr("Set database remote"), QString(),
                    &PREFERENCES::slotDbRemote) },
        });

    dbModel = new QStandardItemModel(0, 4, this);
    const QStringList headers = { tr("Hostname"), tr("Port"), tr("Database"), tr("Location") };
    for (int column = 0; column < headers.size(); ++column)
        dbModel->setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
    ui->f_db_view->setModel(dbModel);
    ui->f_db_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ui->f_db_view, &QAbstractItemView::doubleClicked, this, &PREFERENCES::slotDbEdit);
    // After setModel(), as the header has no columns to restore before.
    ui->f_db_view->restoreHeaderState();
}

void PREFERENCES::setupPhoneTab()
{
    connect(ui->f_phone_active, &QPushButton::clicked, this, &PREFERENCES::slotPhoneActive);
    // Discovery goes through the phone link; every answer lands in the list.
    ui->f_phone_discover->setEnabled(MOBILECOMM::instance() != nullptr);
    if (MOBILECOMM::instance()) {
        connect(ui->f_phone_discover, &QPushButton::clicked, MOBILECOMM::instance(), &MOBILECOMM::discover);
        connect(MOBILECOMM::instance(), &MOBILECOMM::sigDiscovered, this, &PREFERENCES::slotDiscovered);
    }

    phoneModel = new QStandardItemModel(0, 2, this);
    phoneModel->setHeaderData(0, Qt::Horizontal, tr("IMEI"), Qt::EditRole);
    phoneModel->setHeaderData(1, Qt::Horizontal, tr("Name"), Qt::EditRole);
    ui->f_phone_view->setModel(phoneModel);
}

// One answer of a phone to a discovery: every phone stands once in the
// list, the newest on top. The pairing only records the IMEI; the phone
// link checks the phone when it connects.
void PREFERENCES::slotDiscovered(QString imei, QString name)
{
    // A phone already listed is left as it stands, even if it answers with another name. Answers
    // from A, B and A again give the rows B, A.
    for (int row = 0; row < phoneModel->rowCount(); ++row) {
        if (phoneModel->index(row, 0).data(Qt::DisplayRole).toString() == imei)
            return;
    }
    auto *imeiItem = new QStandardItem;
    imeiItem->setData(imei, Qt::EditRole);
    auto *nameItem = new QStandardItem;
    nameItem->setData(name, Qt::EditRole);
    phoneModel->insertRow(0, { imeiItem, nameItem });
}

void PREFERENCES::slotPhoneActive()
{
    // Without a current row the field is emptied; an empty IMEI, once saved, pairs the link with
    // no phone.
    const QModelIndex current = ui->f_phone_view->currentIndex();
    ui->f_phone_imei->setText(
        current.isValid() ? phoneModel->index(current.row(), 0).data().toString() : QString());
}
