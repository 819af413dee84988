/*
 * Shows the address of a document as one line of text and its position in a browser, with a button
 * that folds the frame. Each setAddress call derives both parts afresh from the map through the
 * two helpers addressText and hasPosition, and hides the whole widget if neither yields anything.
 */
#include "widgets/maddresswidget.h"

#include "ui_maddresswidget.h"

#include <QRegularExpression>

MAddressWidget::MAddressWidget(QWidget *parent) : QWidget(parent), ui(new Ui::MAddressWidget)
{
    ui->setupUi(this);
    m_visible = true;
    connect(ui->f_toggle_button, &QToolButton::clicked, this, &MAddressWidget::slotVisible);
    connect(ui->f_toggle_button, &QToolButton::toggled, this, &MAddressWidget::slotButtonToggled);
    // Needs the connections above: a change by setChecked emits toggled but not clicked, so it
    // sets the arrow and leaves the frame alone.
    ui->f_toggle_button->setChecked(true);
    ui->f_browser->setMaximumHeight(200);
}

MAddressWidget::~MAddressWidget()
{
    // Frees only the struct of pointers; the child widgets belong to their Qt parents.
    delete ui;
}

void MAddressWidget::slotVisible(bool visible)
{
    ui->f_frame->setVisible(visible);
    m_visible = visible;
}

void MAddressWidget::slotButtonToggled(bool on)
{
    ui->f_toggle_button->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
}

QString MAddressWidget::addressText(const QVariantMap &document)
{
    // The order here is the order in the text.
    static const char *const keys[] = { "address", "street", "city", "zip", "county", "state" };
    QString text;
    for (const char *key : keys) {
        const QString value = document.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            text += value + QLatin1Char(',');
    }
    // Commas inside values count as separators too.
    text.replace(QRegularExpression(QStringLiteral(",+")), QStringLiteral(","));
    // At most one comma is left at either end by now. Street "Main St 1,", city "Bonn" give "Main
    // St 1,,Bonn,", then "Main St 1,Bonn,", and finally "Main St 1, Bonn".
    text.remove(QRegularExpression(QStringLiteral("^,")));
    text.remove(QRegularExpression(QStringLiteral(",$")));
    text.replace(QLatin1Char(','), QStringLiteral(", "));
    return text;
}

bool MAddressWidget::hasPosition(const QVariantMap &document)
{
    const auto coordinate = [&document](const char *key) {
        const QVariant value = document.value(QLatin1String(key));
        bool ok = false;
        const double number = value.toDouble(&ok);
        // A missing or unreadable value becomes 0, which the test below takes as no coordinate;
        // both coordinates must be nonzero.
        return ok ? number : 0.0;
    };
    return document.contains(QStringLiteral("latitude")) && coordinate("latitude") != 0.0
        && document.contains(QStringLiteral("longitude")) && coordinate("longitude") != 0.0;
}

void MAddressWidget::setAddress(const QVariantMap &document)
{
    const QString text = addressText(document);
    ui->f_address->setWordWrap(true);
    ui->f_address->setText(text);
    ui->f_address->setVisible(!text.isEmpty());

    const bool position = hasPosition(document);
    if (position) {
        ui->f_browser->show();
        ui->f_browser->setDocument(document);
    } else {
        ui->f_browser->hide();
    }
    setVisible(!text.isEmpty() || position);
}
