/*
 * Shows rows in a frame that a toggle button folds away. clear() replaces the whole frame, while
 * m_visible outlives it and decides whether the new one starts folded. The button's clicked signal
 * changes the visibility; its toggled signal only turns the arrow.
 */
#include "widgets/mlistwidget.h"

#include "ui_mlistwidget.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

MListWidget::MListWidget(QWidget *parent) : QWidget(parent), ui(new Ui::MListWidget)
{
    ui->setupUi(this);
    m_visible = true;
    connect(ui->f_toggle_button, &QToolButton::clicked, this, &MListWidget::slotVisible);
    connect(ui->f_toggle_button, &QToolButton::toggled, this, &MListWidget::slotButtonToggled);
}

MListWidget::~MListWidget()
{
    delete ui;
}

void MListWidget::setTitle(const QString &title)
{
    ui->f_label->setText(title);
}

void MListWidget::clear()
{
    // The rows are children of the old frame and die with it, so callers must not keep pointers to
    // them. On the first call the pointer is null and nothing is deleted.
    delete m_frame;
    m_frame = new QFrame(this);
    m_frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_frame->setLineWidth(1);
    auto *layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(3, 1, 3, 1);
    m_frame->setVisible(m_visible);
    ui->verticalLayout->addWidget(m_frame);
    ui->f_toggle_button->setChecked(m_visible);
    // setChecked() says nothing when the state is unchanged; the arrow must
    // be right from the first clear() on.
    slotButtonToggled(m_visible);
}

// Before the first clear() there is no frame; rows added then get one.
void MListWidget::ensureFrame()
{
    if (!m_frame)
        clear();
}

void MListWidget::addWidget(QWidget *widget)
{
    ensureFrame();
    // The layout makes the frame the parent of the widget, which therefore owns it from here on.
    m_frame->layout()->addWidget(widget);
}

void MListWidget::addText(const QString &value, const QString &format)
{
    auto *label = new QLabel(format.arg(value));
    label->setWordWrap(true);
    label->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    addWidget(label);
}

int MListWidget::count() const
{
    return m_frame ? m_frame->layout()->count() : 0;
}

void MListWidget::slotVisible(bool visible)
{
    m_visible = visible;
    if (m_frame)
        m_frame->setVisible(visible);
}

void MListWidget::slotButtonToggled(bool checked)
{
    ui->f_toggle_button->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
}
