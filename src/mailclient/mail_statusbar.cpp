/*
 * Shows running mail requests in a status bar and a floating panel. monitorAction() wraps a
 * request in an item and gives it to the monitor, which has the panel add a row and passes on the
 * item's texts. When an item reports progress or finishes, the monitor sums the progress of its
 * items and the bar shows the sum. A sum whose value equals its total, such as 0 of 0 with no
 * items left, hides bar, arrow and panel.
 */
#include "mailclient/mail_statusbar.h"

#include "database/message.h"
#include "mailclient/mail_certificate_dialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// The request is the parent, so deleting it deletes the item too; slotItemDestroyed() then takes
// the item out of the monitor.
MAIL_statusmonitor_action::MAIL_statusmonitor_action(
    MailServiceAction *action, const QString &description, const std::function<void()> &resume)
    : MAIL_statusmonitor_item(action), m_action(action), m_description(description), m_resume(resume)
{
    connect(
        action, &MailServiceAction::activityChanged, this, &MAIL_statusmonitor_action::slotActivityChanged);
    connect(action, &MailServiceAction::statusChanged, this, &MAIL_statusmonitor_action::slotStatusChanged);
    connect(action, &MailServiceAction::progressChanged, this, &MAIL_statusmonitor_item::progressChanged);
}

QWidget *MAIL_statusmonitor_action::createWidget()
{
    return new MAIL_statusmonitor_action_widget(m_action, m_description);
}

QPair<uint, uint> MAIL_statusmonitor_action::progress() const
{
    return m_action->progress();
}

QString MAIL_statusmonitor_action::statusText() const
{
    return m_action->status().text;
}

void MAIL_statusmonitor_action::slotActivityChanged(MailServiceAction::Activity a)
{
    // Only these two states end the item; the monitor answers finished() by removing and deleting
    // it.
    if (a == MailServiceAction::Successful || a == MailServiceAction::Failed)
        emit finished();
}

void MAIL_statusmonitor_action::slotStatusChanged(const MailServiceAction::Status &s)
{
    // This is the IMAP response code for a refused login; it is looked for anywhere in the status
    // text.
    if (s.text.contains(QLatin1String("AUTHENTICATIONFAILED"))) {
        MESSAGE::show(MESSAGE(tr("Authentication failed"),
            tr("Login to mail account failed. Please, fill the correct password in preferences.")));
    }
    MAIL_certificate_dialog::tell(s, m_action->parent(), m_resume);
    emit statusChanged(s.text);
}

void MAIL_statusmonitor::addItem(MAIL_statusmonitor_item *item)
{
    // Adding an item twice would double its connections and count its progress twice.
    if (!item || m_items.contains(item))
        return;
    m_items.append(item);
    connect(item, &MAIL_statusmonitor_item::finished, this, &MAIL_statusmonitor::slotItemFinished);
    connect(
        item, &MAIL_statusmonitor_item::progressChanged, this, &MAIL_statusmonitor::slotItemProgressChanged);
    connect(item, &MAIL_statusmonitor_item::statusChanged, this, &MAIL_statusmonitor::statusChanged);
    // An item can go with its request without ever emitting finished(); this connection covers
    // that case.
    connect(item, &QObject::destroyed, this, &MAIL_statusmonitor::slotItemDestroyed);
    emit added(item);
}

// Ignores the values the signal carries and asks each item afresh: items at 3 of 10 and 2 of 5
// give 5 of 15.
void MAIL_statusmonitor::slotItemProgressChanged()
{
    uint value = 0;
    uint total = 0;
    for (MAIL_statusmonitor_item *item : qAsConst(m_items)) {
        const QPair<uint, uint> p = item->progress();
        value += p.first;
        total += p.second;
    }
    emit progressChanged(value, total);
}

void MAIL_statusmonitor::slotItemFinished()
{
    auto *item = qobject_cast<MAIL_statusmonitor_item *>(sender());
    if (!item || !m_items.contains(item))
        return;
    // The item leaves the list first, so the sum below no longer counts it and its later
    // destroyed() signal finds no entry. It is still the sender here, hence deleteLater() rather
    // than delete.
    m_items.removeAll(item);
    emit removed(item);
    item->deleteLater();
    slotItemProgressChanged();
}

void MAIL_statusmonitor::slotItemDestroyed(QObject *object)
{
    // The object has lost its item type by now: compare pointers only.
    for (int i = 0; i < m_items.size(); ++i) {
        if (static_cast<QObject *>(m_items.at(i)) == object) {
            MAIL_statusmonitor_item *item = m_items.takeAt(i);
            // The item is already being destroyed, so receivers may use the pointer only as a key,
            // as slotItemRemoved() does.
            emit removed(item);
            return;
        }
    }
}

MAIL_statusmonitor_widget::MAIL_statusmonitor_widget(QWidget *parent, MAIL_statusmonitor *monitor)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(monitor, &MAIL_statusmonitor::added, this, &MAIL_statusmonitor_widget::slotItemAdded);
    connect(monitor, &MAIL_statusmonitor::removed, this, &MAIL_statusmonitor_widget::slotItemRemoved);
    // No layout of the parent places the panel, so it watches the parent's resizes to keep its
    // corner position.
    if (parent)
        parent->installEventFilter(this);
    hide();
}

void MAIL_statusmonitor_widget::slotItemAdded(MAIL_statusmonitor_item *item)
{
    QWidget *row = item->createWidget();
    // Each item has one row; an older one under the same key is taken down, or it would stay in
    // the layout with no entry in m_rows.
    if (QWidget *old = m_rows.value(item)) {
        m_layout->removeWidget(old);
        old->deleteLater();
    }
    m_rows.insert(item, row);
    m_layout->addWidget(row);
    adjustSize();
}

void MAIL_statusmonitor_widget::slotItemRemoved(MAIL_statusmonitor_item *item)
{
    if (QWidget *row = m_rows.take(item)) {
        m_layout->removeWidget(row);
        // The row lives on until the event loop deletes it, so it is hidden at once.
        row->hide();
        row->deleteLater();
    }
    adjustSize();
}

QSize MAIL_statusmonitor_widget::sizeHint() const
{
    if (m_rows.isEmpty())
        return QSize(0, 0);
    int height = 0;
    int width = 0;
    // Heights add up while the width is that of the last row visited: two rows of 333 by 60 give
    // 333 by 120.
    for (QWidget *row : m_rows) {
        height += row->sizeHint().height();
        width = row->sizeHint().width();
    }
    return QSize(width, height);
}

// Keeps the panel 50 pixels off the parent's lower right corner: a 333 by 60 panel in an 800 by
// 600 parent goes to 417, 490.
void MAIL_statusmonitor_widget::place()
{
    if (QWidget *p = parentWidget())
        move(p->width() - width() - 50, p->height() - height() - 50);
}

bool MAIL_statusmonitor_widget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    // The event is only observed; returning true would keep it from the parent.
    return false;
}

void MAIL_statusmonitor_widget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The panel grows and shrinks with its rows, so its top left corner must move for the lower
    // right one to stay put.
    place();
}

MAIL_statusmonitor_action_widget::MAIL_statusmonitor_action_widget(
    MailServiceAction *action, const QString &description, QWidget *parent)
    : QWidget(parent), m_action(action), m_description(description)
{
    auto *layout = new QGridLayout(this);
    layout->setSpacing(2);
    m_label = new QLabel(description, this);
    // Keeps markup in a description from being interpreted.
    m_label->setTextFormat(Qt::PlainText);
    m_bar = new QProgressBar(this);
    // A range of 0 to 0 makes QProgressBar show a busy indicator until the request reports a
    // total.
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    m_cancel = new QToolButton(this);
    m_cancel->setIcon(QIcon(QStringLiteral(":/del.svg")));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(m_label, 0, 0, 1, 2);
    layout->addWidget(m_bar, 1, 0);
    layout->addWidget(m_cancel, 1, 1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(action, &MailServiceAction::progressChanged, this,
        &MAIL_statusmonitor_action_widget::progressChanged);
    connect(m_cancel, &QToolButton::clicked, action, &MailServiceAction::cancelOperation);
    // The row is not a child of the request, so it has to be told when the request goes.
    connect(action, &QObject::destroyed, this, &QObject::deleteLater);
}

void MAIL_statusmonitor_action_widget::progressChanged(uint value, uint total)
{
    m_bar->setRange(0, int(total));
    m_bar->setValue(int(value));
}

ArrowButton::ArrowButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setIcon(QIcon(QStringLiteral(":/arrows-up.svg")));
    connect(this, &QToolButton::clicked, this, &ArrowButton::slotClicked);
}

void ArrowButton::slotClicked()
{
    // Up means the panel is closed, so the first click opens it. The signal goes out before the
    // flip: during it isUp() still gives the old state.
    if (m_up)
        emit upClicked();
    else
        emit downClicked();
    m_up = !m_up;
    setIcon(QIcon(m_up ? QStringLiteral(":/arrows-up.svg") : QStringLiteral(":/arrows-down.svg")));
}

MAIL_statusbar::MAIL_statusbar(QWidget *parent) : QStatusBar(parent)
{
    m_monitor = new MAIL_statusmonitor(this);
    // The panel is a child of the bar's parent, so it can float above the bar instead of being
    // clipped to it.
    m_panel = new MAIL_statusmonitor_widget(parent, m_monitor);
    connect(m_monitor, &MAIL_statusmonitor::progressChanged, this, &MAIL_statusbar::setProgress);
    connect(m_monitor, &MAIL_statusmonitor::statusChanged, this,
        [this](const QString &text) { showMessage(text); });
    m_arrow = new ArrowButton(this);
    connect(m_arrow, &ArrowButton::upClicked, m_panel, &QWidget::show);
    connect(m_arrow, &ArrowButton::downClicked, m_panel, &QWidget::hide);
    m_bar = new QProgressBar(this);
    m_bar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_bar->setMaximumWidth(200);
    addPermanentWidget(m_arrow, 0);
    addPermanentWidget(m_bar, 10);
    clearProgress();
    connect(MailStore::instance(), &MailStore::errorOccurred, this, &MAIL_statusbar::slotErrorOccurred);
    // A store that did not open (a full disk) shows nothing else: say why.
    if (!MailStore::instance()->isAvailable())
        showMessage(MailStore::instance()->unavailableReason(), 0);
}

void MAIL_statusbar::monitorAction(
    MailServiceAction *action, const QString &description, const std::function<void()> &resume)
{
    showMessage(description, 0);
    m_monitor->addItem(new MAIL_statusmonitor_action(action, description, resume));
    // Equal values count as done in setProgress(), so bar and arrow stay hidden until progress is
    // reported.
    setProgress(0, 0);
}

void MAIL_statusbar::monitorAction(QObject *action, const QString &description)
{
    // Objects that are not mail requests are ignored.
    if (auto *a = qobject_cast<MailServiceAction *>(action))
        monitorAction(a, description);
}

void MAIL_statusbar::clear(const QString &text)
{
    clearProgress();
    showMessage(text, 5000);
}

void MAIL_statusbar::clearProgress()
{
    m_bar->hide();
    m_arrow->hide();
    m_panel->hide();
}

void MAIL_statusbar::setProgress(uint value, uint maximum)
{
    if (value == maximum) {
        clearProgress();
        return;
    }
    m_bar->show();
    // clearProgress() hid the arrow, so the choice made in setButtonVisible() is applied again on
    // each update.
    m_arrow->setVisible(m_buttonVisible);
    m_bar->setRange(0, int(maximum));
    m_bar->setValue(int(value));
    // Brings back a panel that clearProgress() hid while the arrow stood at down. isVisibleTo()
    // leaves out whether the bar itself is on screen.
    if (m_arrow->isVisibleTo(this) && !m_arrow->isUp())
        m_panel->show();
}

void MAIL_statusbar::setButtonVisible(bool visible)
{
    m_arrow->setVisible(visible);
    m_buttonVisible = visible;
}

void MAIL_statusbar::slotProgressChanged(uint value, uint maximum)
{
    setProgress(value, maximum);
}

void MAIL_statusbar::slotErrorOccurred(MailStore::ErrorCode code)
{
    static const char *const texts[] = { "", "Error: invalid Id", "Error: constraint failure",
        "Error: content inaccessible", "Error: not yet implemented", "Error: content not removed",
        "Error: framework fault", "Error: storage inaccessible" };
    // The code is the index into the table, so the texts must keep the numeric order of the enum.
    // A code outside 0 to 7 shows an empty message.
    const int i = int(code);
    showMessage(i >= 0 && i < 8 ? QString::fromLatin1(texts[i]) : QString(), 0);
}
