#ifndef ORVI_MAILCLIENT_MAIL_STATUSBAR_H
#define ORVI_MAILCLIENT_MAIL_STATUSBAR_H

#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"

#include <QFrame>
#include <QMap>
#include <QPair>
#include <QStatusBar>
#include <QToolButton>

#include <functional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

// A running item of the monitor. Subclasses say how to show it.
class MAIL_statusmonitor_item : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget *createWidget() = 0;
    virtual QPair<uint, uint> progress() const = 0;
    virtual QString statusText() const = 0;

signals:
    void finished();
    void progressChanged(uint value, uint total);
    void statusChanged(const QString &message);
};

// The item of one mail request; a child of the request.
class MAIL_statusmonitor_action : public MAIL_statusmonitor_item
{
    Q_OBJECT
public:
    // resume, when given, makes the request again once a refused
    // certificate has been trusted.
    MAIL_statusmonitor_action(
        MailServiceAction *action, const QString &description, const std::function<void()> &resume = {});
    QWidget *createWidget() override;
    QPair<uint, uint> progress() const override;
    QString statusText() const override;

private slots:
    void slotActivityChanged(MailServiceAction::Activity a);
    void slotStatusChanged(const MailServiceAction::Status &s);

private:
    MailServiceAction *m_action;
    QString m_description;
    std::function<void()> m_resume;
};

// The running items, in order of registration; sums their progress.
class MAIL_statusmonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void addItem(MAIL_statusmonitor_item *item);
    int count() const { return m_items.size(); }
    QList<MAIL_statusmonitor_item *> items() const { return m_items; }

signals:
    void added(MAIL_statusmonitor_item *item);
    void removed(MAIL_statusmonitor_item *item);
    void progressChanged(uint value, uint total);
    void statusChanged(const QString &message);

private slots:
    void slotItemFinished();
    void slotItemProgressChanged();
    void slotItemDestroyed(QObject *object);

private:
    QList<MAIL_statusmonitor_item *> m_items;
};

// The floating panel with one row per running item.
class MAIL_statusmonitor_widget : public QFrame
{
    Q_OBJECT
public:
    MAIL_statusmonitor_widget(QWidget *parent, MAIL_statusmonitor *monitor);
    QSize sizeHint() const override;
    int rowCount() const { return m_rows.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slotItemAdded(MAIL_statusmonitor_item *item);
    void slotItemRemoved(MAIL_statusmonitor_item *item);

private:
    void place();
    QMap<MAIL_statusmonitor_item *, QWidget *> m_rows;
    QVBoxLayout *m_layout;
};

// One row of the panel: description, progress and a cancel button.
class MAIL_statusmonitor_action_widget : public QWidget
{
    Q_OBJECT
public:
    MAIL_statusmonitor_action_widget(
        MailServiceAction *action, const QString &description, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(333, 60); }

private slots:
    void progressChanged(uint value, uint total);

private:
    MailServiceAction *m_action;
    QString m_description;
    QLabel *m_label;
    QProgressBar *m_bar;
    QToolButton *m_cancel;
};

// Two-state button that opens and closes the panel.
class ArrowButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ArrowButton(QWidget *parent = nullptr);
    bool isUp() const { return m_up; }

signals:
    void upClicked();
    void downClicked();

private slots:
    void slotClicked();

private:
    bool m_up = true;
};

// The status line of the mail tab: a text, the summed progress of every
// running mail request and the button of the panel that lists them.
class MAIL_statusbar : public QStatusBar
{
    Q_OBJECT
public:
    explicit MAIL_statusbar(QWidget *parent);

    void monitorAction(
        MailServiceAction *action, const QString &description, const std::function<void()> &resume = {});
    void monitorAction(QObject *action, const QString &description);
    MAIL_statusmonitor *monitor() const { return m_monitor; }
    MAIL_statusmonitor_widget *panel() const { return m_panel; }
    QProgressBar *progressBar() const { return m_bar; }
    ArrowButton *arrowButton() const { return m_arrow; }

public slots:
    void clear(const QString &text);
    void clear() { clear(QString()); }
    void clearProgress();
    void setProgress(uint value, uint maximum);
    void setButtonVisible(bool visible);

private slots:
    void slotProgressChanged(uint value, uint maximum);
    void slotErrorOccurred(MailStore::ErrorCode code);

private:
    QProgressBar *m_bar;
    ArrowButton *m_arrow;
    bool m_buttonVisible = true;
    MAIL_statusmonitor_widget *m_panel;
    MAIL_statusmonitor *m_monitor;
};

#endif
