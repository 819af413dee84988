/*
 * Turns the dashboard lines dated today into icon buttons along a 24-hour strip. Each incoming
 * line is rounded to a slot, given a button and recorded in maps keyed by that button; painting
 * takes the positions from them and a click finds the document id there. clear() drops the buttons
 * and takes the current day, so it has to run before the lines of another day are accepted.
 */
#include "dashboard/dashboard_timeline.h"

#include "dashboard/dashboard.h"
#include "database/clock.h"

#include <QPainter>
#include <QPushButton>
#include <QStaticText>

DASHBOARD_TIMELINE::DASHBOARD_TIMELINE(QWidget *parent) : QWidget(parent), today(Clock::today())
{
    setMinimumHeight(30);
    setMinimumWidth(770);
    // One style sheet for every button: one per button would make each
    // polish its own sheet.
    setStyleSheet(QStringLiteral("QPushButton { margin: 0px; padding-left: 0px; padding-right:0px; "
                                 "padding-top: 1px; padding-bottom: 1px; }"));
}

QDateTime DASHBOARD_TIMELINE::slotTime(const QDateTime &time)
{
    const QTime t = time.time();
    QDateTime slot = time;
    // Integer division drops the remainder: 13:22:45 gives 22 / 4 * 4 = 20, so the slot is
    // 13:20:00.
    slot.setTime(QTime(t.hour(), t.minute() / 4 * 4, 0));
    return slot;
}

QIcon DASHBOARD_TIMELINE::lineIcon(const QString &name)
{
    static QHash<QString, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end())
        it = icons.insert(name, QIcon(name));
    return it.value();
}

void DASHBOARD_TIMELINE::place(QPushButton *button, int k)
{
    // The button must have its slot in buttonTimes and its final size before this runs. At a width
    // of 770 an hour takes 32 pixels, so 13:20 lands at 800 * 32 / 60 = 426, and k shifts that by
    // half a button width per step.
    const QTime t = buttonTimes.value(button).time();
    const int w = width() / 24;
    const int b = button->width();
    button->move((k * b) / 2 + ((60 * t.hour() + t.minute()) * w) / 60, 10);
}

void DASHBOARD_TIMELINE::slotCreateLine(QVBoxLayout *, const QString &icon, const QByteArray &id,
    const QDateTime &time, const QString &name, const QString &, const QString &)
{
    if (!time.isValid() || time.date() != today)
        return;
    const QDateTime slot = slotTime(time);
    const int k = slotCounts[slot]++;
    auto *button = new QPushButton(lineIcon(icon), QString(), this);
    button->setFlat(true);
    // The name is text, never markup.
    button->setToolTip(QStringLiteral("<span>%1</span>").arg(name.toHtmlEscaped()));
    button->adjustSize();
    buttonIds.insert(button, id);
    buttonTimes.insert(button, slot);
    place(button, k);
    button->show();
    connect(button, &QPushButton::clicked, this, &DASHBOARD_TIMELINE::slotEditDoc);
}

void DASHBOARD_TIMELINE::clear()
{
    const QList<QPushButton *> buttons = buttonIds.keys();
    for (QPushButton *button : buttons) {
        // Hidden at once, because deleteLater() keeps the button alive until control is back in
        // the event loop.
        button->hide();
        button->deleteLater();
    }
    buttonTimes.clear();
    buttonIds.clear();
    slotCounts.clear();
    today = Clock::today();
}

void DASHBOARD_TIMELINE::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(QFont(QStringLiteral("Arial"), 8, QFont::Normal, false));
    const QPen textPen(QColor(0, 0, 0, 255));
    const QPen linePen(QColor(0, 0, 0, 64), 1);
    const QBrush green(QColor(128, 255, 128, 32));
    const QBrush red(QColor(255, 128, 128, 32));
    const int w = width() / 24;
    for (int h = 0; h < 24; ++h) {
        const int x = h * w;
        painter.fillRect(QRect(x, 0, w, height()), h % 2 == 0 ? green : red);
        painter.setPen(linePen);
        painter.drawLine(x, 0, x, height());
        painter.setPen(textPen);
        painter.drawStaticText(x + 2, 0, QStaticText(QStringLiteral("%1:00").arg(h)));
    }
    QMap<QDateTime, int> perSlot;
    // Positions depend on the width, so a paint places the buttons anew, counting within each slot
    // from 0.
    for (auto it = buttonIds.constBegin(); it != buttonIds.constEnd(); ++it) {
        const QDateTime slot = buttonTimes.value(it.key());
        place(it.key(), perSlot[slot]++);
    }
}

void DASHBOARD_TIMELINE::slotEditDoc()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    if (dashboard)
        dashboard->openDocument(buttonIds.value(button));
}
