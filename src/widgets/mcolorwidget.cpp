/*
 * Keeps the chosen colour as the text of one label, which is both the stored value and the
 * display. A name from the caller and a pick from the dialog both go in through setColorName(),
 * which sets text and background together. Each click on the set button queries the database again
 * before the dialog opens.
 */
#include "widgets/mcolorwidget.h"

#include "database/request.h"
#include "ui_mcolorwidget.h"
#include "widgets/dialoganswerer.h"

#include <QColorDialog>

MColorWidget::MColorWidget(QWidget *parent, int mode) : QWidget(parent), mode(mode), ui(new Ui::MColorWidget)
{
    ui->setupUi(this);
    connect(ui->f_setcolor, &QPushButton::clicked, this, &MColorWidget::setColor);
    connect(ui->f_clear, &QToolButton::clicked, this, &MColorWidget::clearColor);
}

MColorWidget::~MColorWidget()
{
    delete ui;
}

QString MColorWidget::colorName() const
{
    return ui->f_color->text();
}

void MColorWidget::setColorName(const QString &name)
{
    ui->f_color->setText(name);
    ui->f_color->setStyleSheet(QStringLiteral("background-color:%1").arg(name));
}

void MColorWidget::clearColor()
{
    ui->f_color->setText(QString());
    ui->f_color->setStyleSheet(QString());
}

void MColorWidget::setColor()
{
    loadCustomColors();
    // The label's text seeds the dialog. An invalid result leaves the field as it was; a valid one
    // is stored in name() form, such as "#ff0000".
    const QColor color = DialogAnswerer::getColor(QColor(ui->f_color->text()), nullptr, tr("Select color"));
    if (color.isValid())
        setColorName(color.name());
}

// The custom colours are process-wide: slots beyond the rows keep what an
// earlier call or the user left there.
void MColorWidget::loadCustomColors()
{
    const QByteArray view = mode == 1 ? QByteArrayLiteral("_design/lists/_view/zones-colors")
                                      : QByteArrayLiteral("_design/lists/_view/colors");
    REQUEST request;
    const QVariantMap answer
        = request.get(view, QueryItems() << qMakePair(QStringLiteral("group"), QStringLiteral("true")));
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    // An answer without rows changes no slot. A key that is no colour name makes an invalid
    // QColor, whose rgb() is black.
    for (int i = 0; i < rows.size(); ++i) {
        const QColor color(rows.at(i).toMap().value(QStringLiteral("key")).toString());
        QColorDialog::setCustomColor(i, color.rgb());
    }
}
