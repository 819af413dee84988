#include "widgets/message_dialog.h"

#include "ui_message_dialog.h"
#include "widgets/globals.h"

#include <QApplication>
#include <QLayout>

namespace {
MESSAGE_dialog *s_dialog = nullptr;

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
    setVisible(true);
    showNormal();
    raise();
    activateWindow();
    setWindowState(windowState() | Qt::WindowActive);
}

void MESSAGE_dialog::setCurrent(int index)
{
    m_current = index;
    if (index < 0 || index >= m_messages.size())
        return;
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
    s_dialog = nullptr;
    deleteLater();
}
