/*
 * Turns an address text into coordinates the user picks from a list. retrieve() starts a GEOCODER,
 * whose answer reaches slotData and fills f_results. A change of the current entry runs
 * slotResultChanged, which moves the map and reports the place, and accept() sends the final one.
 * The combo box is the shared state: its entries carry their location as item data, and both the
 * preview and the accepted position are read from there.
 */
#include "records/address_retriever.h"

#include "records/geocoder.h"
#include "ui_address_retriever.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>

ADDRESS_RETRIEVER::ADDRESS_RETRIEVER(QWidget *parent) : QDialog(parent), ui(new Ui::ADDRESS_RETRIEVER)
{
    ui->setupUi(this);
    connect(ui->f_ok, &QPushButton::clicked, this, &ADDRESS_RETRIEVER::accept);
    connect(ui->f_cancel, &QPushButton::clicked, this, &ADDRESS_RETRIEVER::reject);
    connect(ui->f_results, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ADDRESS_RETRIEVER::slotResultChanged);
    // OK is offered only once a place is listed: accepting nothing would
    // put the document at 0/0.
    ui->f_ok->setEnabled(false);

    QVariantMap start;
    start.insert(QStringLiteral("latitude"), 0);
    start.insert(QStringLiteral("longitude"), 0);
    start.insert(QStringLiteral("zoom"), 5);
    ui->f_browser->setDocument(start);

    // The shortcut calls accept() directly, not through f_ok, so disabling the button does not
    // stop it; the index check in accept() does.
    QAction *acceptAction = new QAction(this);
    acceptAction->setShortcut(QKeySequence(QStringLiteral("CTRL+RETURN")));
    connect(acceptAction, &QAction::triggered, this, &ADDRESS_RETRIEVER::accept);
    addAction(acceptAction);
}

ADDRESS_RETRIEVER::~ADDRESS_RETRIEVER()
{
    delete ui;
}

void ADDRESS_RETRIEVER::retrieve(QString address)
{
    // Deleting the former client first ends its connection, so a late answer to an earlier address
    // cannot reach slotData. On the first call the pointer is null and delete does nothing.
    delete m_geocoder;
    m_geocoder = new GEOCODER(this);
    connect(m_geocoder, &GEOCODER::data, this, &ADDRESS_RETRIEVER::slotData);
    m_geocoder->lookUp(address);
    ui->f_error->clear();
    ui->f_address->setText(address);
}

void ADDRESS_RETRIEVER::slotData(QVariantMap answer)
{
    ui->f_progressbar->hide();
    ui->f_progressbar->setMaximum(100);
    ui->f_progressbar->setValue(100);
    QCoreApplication::processEvents();

    if (!answer.contains(QStringLiteral("results"))) {
        ui->f_error->setText(tr("No results retrieved"));
        return;
    }
    const QVariantList results = answer.value(QStringLiteral("results")).toList();
    if (results.isEmpty()) {
        ui->f_error->setText(tr("No position found for the given address"));
        return;
    }
    // The first entry moves the current index from -1 to 0 and so runs slotResultChanged inside
    // this loop; its location is already stored by then.
    for (const QVariant &item : results) {
        const QVariantMap result = item.toMap();
        const QVariantMap location
            = result.value(QStringLiteral("geometry")).toMap().value(QStringLiteral("location")).toMap();
        ui->f_results->addItem(result.value(QStringLiteral("formatted_address")).toString(), location);
    }
    ui->f_ok->setEnabled(true);
}

void ADDRESS_RETRIEVER::slotResultChanged(int index)
{
    const QVariantMap location = ui->f_results->itemData(index).toMap();
    const double lat = location.value(QStringLiteral("lat")).toDouble();
    const double lng = location.value(QStringLiteral("lng")).toDouble();
    // Six significant digits are for display only: 50.0755381 shows as 50.0755, while the map and
    // the signal get the full value.
    ui->f_latitude->setText(QString::number(lat, 'g', 6));
    ui->f_longitude->setText(QString::number(lng, 'g', 6));
    ui->f_browser->movePoint(lat, lng);
    emit sigGoogleChangedPosition(lat, lng);
}

void ADDRESS_RETRIEVER::accept()
{
    // Without a listed place there is nothing to hand over.
    if (ui->f_results->currentIndex() < 0)
        return;
    const QVariantMap location = ui->f_results->currentData().toMap();
    emit sigGoogleSetPosition(
        location.value(QStringLiteral("lat")).toDouble(), location.value(QStringLiteral("lng")).toDouble());
    QDialog::accept();
    QTimer::singleShot(100, this, &QObject::deleteLater);
}

void ADDRESS_RETRIEVER::reject()
{
    QDialog::reject();
    // The deletion waits for the event loop, so the dialog still exists when the signal below is
    // sent.
    deleteLater();
    emit sigGoogleRejected();
}
