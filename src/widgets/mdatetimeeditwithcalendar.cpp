/*
 * Puts a calendar button beside any date editor and acts as that editor itself. Values are not
 * kept here: the setters and getters forward to the inner editor. A date picked in the popup goes
 * into the inner editor and, when a valid model index has been set, into the model as well. The
 * two classes at the end differ only in the editor they wrap.
 */
#include "widgets/mdatetimeeditwithcalendar.h"

#include "database/msettings.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditbox.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QToolButton>

bool MDateTimeEditWithCalendar::s_weekStartsSunday = false;

namespace {
// The interface is no QWidget, so only a dynamic_cast can cross from it to the widget base of the
// same object. It gives null for an implementation that is not a widget, which the constructor
// asserts against.
QWidget *asWidget(MDateTimeEditWidget *inner)
{
    return dynamic_cast<QWidget *>(inner);
}
} // namespace

MDateTimeEditWithCalendar::MDateTimeEditWithCalendar(MDateTimeEditWidget *inner, QWidget *parent)
    : QWidget(parent), m_inner(inner), m_innerWidget(asWidget(inner)), m_button(new QToolButton(this))
{
    Q_ASSERT(m_innerWidget);
    readWeekStart();
    m_button->setIcon(QIcon(QStringLiteral(":/calendar.svg")));
    connect(m_button, &QToolButton::clicked, this, &MDateTimeEditWithCalendar::slotShowCalendar);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the editor to the layout makes it a child of this widget, which from then on owns it.
    // The constructors below can therefore create it without a parent.
    layout->addWidget(m_innerWidget);
    layout->addWidget(m_button);
}

// The flag is shared and looked up at each opening of the calendar, so a new reading also affects
// editors that already exist.
void MDateTimeEditWithCalendar::readWeekStart()
{
    s_weekStartsSunday
        = MSettings::instance()->value(QStringLiteral("general/datetimeweekstartsunday"), false).toBool();
}

bool MDateTimeEditWithCalendar::weekStartsSunday()
{
    return s_weekStartsSunday;
}

void MDateTimeEditWithCalendar::setDateTime(const QDateTime &value)
{
    m_inner->setDateTime(value);
}

void MDateTimeEditWithCalendar::setDateValue(const QDate &value)
{
    m_inner->setDate(value);
}

void MDateTimeEditWithCalendar::setDate(const QDate &value)
{
    m_inner->setDate(value);
}

QDate MDateTimeEditWithCalendar::date() const
{
    return m_inner->date();
}

QDateTime MDateTimeEditWithCalendar::dateTime() const
{
    return m_inner->dateTime();
}

void MDateTimeEditWithCalendar::setModelIndex(const QModelIndex &index)
{
    m_index = index;
}

// Focus given to the wrapper moves on to the editor; the tab reason makes a line edit select its
// text, ready to be typed over.
void MDateTimeEditWithCalendar::focusInEvent(QFocusEvent *event)
{
    Q_UNUSED(event)
    m_innerWidget->setFocus(Qt::TabFocusReason);
}

void MDateTimeEditWithCalendar::slotShowCalendar()
{
    QDialog dialog(this, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    dialog.move(m_button->mapToGlobal(QPoint(0, m_button->height())));
    dialog.setWindowTitle(tr("Calendar: pick a date"));

    auto *calendar = new QCalendarWidget;
    if (!s_weekStartsSunday)
        calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(true);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    // Slots run in the order of connection, so the date is stored before the dialog closes.
    connect(calendar, &QCalendarWidget::activated, this, &MDateTimeEditWithCalendar::slotDateChosen);
    connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::close);
    QWidget *inner = m_innerWidget;
    // The calendar dies with the dialog at the end of this method, so focus returns to the editor
    // whether or not a date was picked.
    connect(calendar, &QObject::destroyed, inner, [inner]() { inner->setFocus(); });

    auto *layout = new QHBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(calendar);
    calendar->show();
    dialog.exec();
}

void MDateTimeEditWithCalendar::slotDateChosen(const QDate &d)
{
    // The inner setDate() sets midnight, so a time entered before is dropped.
    setDate(d);
    // Cells that are not editable are left alone. The cast is needed because QModelIndex hands out
    // its model as const.
    if (m_index.isValid() && (m_index.model()->flags(m_index) & Qt::ItemIsEditable))
        const_cast<QAbstractItemModel *>(m_index.model())->setData(m_index, d, Qt::EditRole);
}

MDateTimeEditWithCalendarBox::MDateTimeEditWithCalendarBox(QWidget *parent)
    : MDateTimeEditWithCalendar(new MDateTimeEditBox(nullptr), parent)
{
}

MDateTimeEditWithCalendarPlain::MDateTimeEditWithCalendarPlain(QWidget *parent)
    : MDateTimeEditWithCalendar(new MDateTimeEdit(nullptr), parent)
{
}
