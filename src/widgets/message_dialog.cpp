/*
 * Keeps messages in one window, made when the first message arrives, and decides when and where
 * that window may appear. A message goes from showInDialog to slotAddEvent, which stores it, shows
 * it through setCurrent and display, and then calls settle. settle looks at the active modal
 * widget and shows the window, hides it until a question is answered, or makes it a child of the
 * modal dialog. event and eventFilter run settle again from a zero timer as modal windows come and
 * go. s_dialog is cleared on Close, so the next message starts a new window with an empty list.
 */
#include "widgets/message_dialog.h"

#include "ui_message_dialog.h"
#include "widgets/globals.h"

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLayout>
#include <QMessageBox>
#include <QTimer>

namespace {
MESSAGE_dialog *s_dialog = nullptr;

// The questions that a message waits for, rather than stand over them.
bool isQuestion(const QWidget *modal)
{
    return qobject_cast<const QMessageBox *>(modal) || qobject_cast<const QInputDialog *>(modal)
        || qobject_cast<const QFileDialog *>(modal) || qobject_cast<const QColorDialog *>(modal)
        || qobject_cast<const QAbstractPrintDialog *>(modal);
}

// The window's part of MESSAGE::show(), in the GUI thread.
void showInDialog(const MESSAGE &message)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // no window can be shown without a GUI application
    if (!s_dialog)
        s_dialog = new MESSAGE_dialog;
    s_dialog->slotAddEvent(message);
}
} // namespace

void MESSAGE_dialog::install()
{
    MESSAGE::setWindow(&showInDialog);
}

MESSAGE_dialog::MESSAGE_dialog() : QDialog(nullptr), form(new Ui::MESSAGE_dialog)
{
    form->setupUi(this);
    connect(form->f_previous, &QPushButton::clicked, this, &MESSAGE_dialog::slotPrevious);
    connect(form->f_next, &QPushButton::clicked, this, &MESSAGE_dialog::slotNext);
    connect(form->f_cancel, &QPushButton::clicked, this, &MESSAGE_dialog::slotClose);
    connect(this, &MESSAGE_dialog::sigAddEvent, this, &MESSAGE_dialog::slotAddEvent);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    hide();
}

MESSAGE_dialog::~MESSAGE_dialog()
{
    // After Close a newer window may be registered before this one is deleted, and its pointer
    // must survive.
    if (s_dialog == this)
        s_dialog = nullptr;
    delete form;
}

MESSAGE_dialog *MESSAGE_dialog::instance()
{
    return s_dialog;
}

void MESSAGE_dialog::setShowTime(bool on)
{
    if (!s_dialog)
        return;
    s_dialog->m_showTime = on;
    // The flag takes effect in display(), so the newest message is shown again. With no messages
    // the index is -1 and setCurrent() returns before displaying.
    s_dialog->setCurrent(s_dialog->m_messages.size() - 1);
}

void MESSAGE_dialog::setShowLabels(bool on)
{
    if (!s_dialog)
        return;
    s_dialog->m_showLabels = on;
    s_dialog->setCurrent(s_dialog->m_messages.size() - 1);
}

void MESSAGE_dialog::slotAddEvent(MESSAGE e)
{
    // Time, text and title together identify a message. A repeat is shown again from its old
    // place, and the total does not grow.
    int found = -1;
    for (int i = 0; i < m_messages.size(); ++i) {
        const MESSAGE &m = m_messages.at(i);
        if (m.time() == e.time() && m.text() == e.text() && m.title() == e.title()) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        setCurrent(found);
    } else {
        m_messages.append(e);
        setCurrent(m_messages.size() - 1);
    }

    if (orvi::splashWindow)
        orvi::splashWindow->hide();
    settle(true);
}

void MESSAGE_dialog::bringUp()
{
    setVisible(true);
    showNormal();
    raise();
    activateWindow();
    setWindowState(windowState() | Qt::WindowActive);
}

void MESSAGE_dialog::settle(bool up)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == this)
        modal = nullptr;
    if (parentWidget() && parentWidget() != modal) {
        // The dialog joined is going, or a question stands over it.
        const bool shown = isVisible();
        // setParent() hides a window, so its visibility is read first and turned into a request to
        // show it again.
        setParent(nullptr, windowFlags());
        up = up || shown;
    }
    // The event filter sits on one modal window at a time and moves along with m_modal.
    if (m_modal != modal) {
        if (m_modal)
            m_modal->removeEventFilter(this);
        m_modal = modal;
        if (modal)
            modal->installEventFilter(this);
    }
    if (modal && isQuestion(modal)) {
        if (isVisible()) {
            hide();
            up = true;
        }
        // An earlier request is kept, since a later call with up false must not cancel it.
        m_waiting = m_waiting || up;
        return;
    }
    if (modal && parentWidget() != modal) {
        const bool shown = isVisible();
        setParent(modal, windowFlags());
        up = up || shown;
    }
    if (up || m_waiting) {
        m_waiting = false;
        bringUp();
    }
}

bool MESSAGE_dialog::event(QEvent *event)
{
    // A modal window came up over this one: its own code is still running.
    if (event->type() == QEvent::WindowBlocked)
        QTimer::singleShot(0, this, [this] { settle(false); });
    return QDialog::event(event);
}

bool MESSAGE_dialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_modal && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)) {
        // Out of a dialog before it goes, else the window would go with it.
        if (parentWidget() == watched) {
            const bool shown = isVisible();
            setParent(nullptr, windowFlags());
            // The window is not shown here; settle(false) from the timer finds m_waiting set and
            // brings it up.
            m_waiting = m_waiting || shown;
        }
        // The modal window leaves the application's list after its hide.
        QTimer::singleShot(0, this, [this] { settle(false); });
    }
    return QDialog::eventFilter(watched, event);
}

void MESSAGE_dialog::setCurrent(int index)
{
    m_current = index;
    if (index < 0 || index >= m_messages.size())
        return;
    // The end buttons are disabled, which keeps slotPrevious() and slotNext() in range: of three
    // messages, index 0 disables previous and index 2 disables next.
    form->f_previous->setEnabled(index > 0);
    form->f_next->setEnabled(m_current < m_messages.size() - 1);
    display(m_messages.at(index));
}

void MESSAGE_dialog::display(const MESSAGE &message)
{
    form->f_number->setText(QStringLiteral("%1/%2").arg(m_current + 1).arg(m_messages.size()));
    form->f_description->setTextFormat(message.format());
    form->f_description->setText(message.title());

    if (message.time().isValid() && m_showTime) {
        form->f_time->setText(message.time().toString(tr("yyyy-MM-dd hh:mm:ss")));
        form->f_time->show();
        form->fl_time->setVisible(m_showLabels);
    } else {
        form->f_time->hide();
        form->fl_time->hide();
    }

    form->f_message->setTextFormat(message.format());
    if (!message.text().isEmpty()) {
        form->fl_message->setVisible(m_showLabels);
        form->f_message->setText(message.text());
    } else {
        form->f_message->setText(message.title());
    }

    // A longer message than the window was made for must not be cut off.
    if (layout()->hasHeightForWidth()) {
        // The height of wrapped text depends on the width. The window only grows: at height 300, a
        // need of 500 resizes it and a need of 200 does not.
        const int needed = layout()->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
}

void MESSAGE_dialog::slotPrevious()
{
    m_current -= 1;
    setCurrent(m_current);
}

void MESSAGE_dialog::slotNext()
{
    m_current += 1;
    setCurrent(m_current);
}

void MESSAGE_dialog::slotClose()
{
    // Cleared now rather than in the destructor, so a message arriving before the deferred
    // deletion gets a new window. Deletion is deferred because a button of this dialog is still
    // emitting its signal.
    s_dialog = nullptr;
    deleteLater();
}
