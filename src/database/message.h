#ifndef ORVI_DATABASE_MESSAGE_H
#define ORVI_DATABASE_MESSAGE_H

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

namespace Ui {
class MESSAGE_dialog;
}

// A notice for the user: when it was raised, a short title and the details.
// MESSAGE::show() puts it into the one message window from any thread and
// returns without waiting for the user.
class MESSAGE
{
public:
    MESSAGE();
    explicit MESSAGE(const QString &title);
    MESSAGE(const QString &title, const QString &text);
    explicit MESSAGE(const QDateTime &time);
    MESSAGE(const QDateTime &time, const QString &title);
    MESSAGE(const QDateTime &time, const QString &title, const QString &text);

    // A message whose title and text are shown as plain text, whatever they
    // hold: for texts that come from a server or a document.
    static MESSAGE plain(const QString &title, const QString &text);

    QDateTime time() const { return m_time; }
    QString text() const { return m_text; }
    QString title() const { return m_title; }
    Qt::TextFormat format() const { return m_format; }

    static void show(const MESSAGE &message);

    // Called in the GUI thread with every message that reaches the window;
    // lets tests and diagnostics see what the user is told.
    static void setShowHook(std::function<void(const MESSAGE &)> hook);

private:
    QDateTime m_time;
    QString m_text;
    QString m_title;
    Qt::TextFormat m_format = Qt::AutoText;
};

Q_DECLARE_METATYPE(MESSAGE)

// The one message window: keeps every message since it was made and shows
// one at a time with a counter.
class MESSAGE_dialog : public QDialog
{
    Q_OBJECT
public:
    MESSAGE_dialog();
    ~MESSAGE_dialog() override;

    // The one window, or null before the first message and after Close.
    static MESSAGE_dialog *instance();

    static void setShowTime(bool on);
    static void setShowLabels(bool on);

    void setCurrent(int index);
    void display(const MESSAGE &message);

    int current() const { return m_current; }
    int count() const { return m_messages.size(); }

public slots:
    void slotAddEvent(MESSAGE e);

signals:
    void sigAddEvent(MESSAGE e);

private slots:
    void slotPrevious();
    void slotNext();
    void slotClose();

private:
    Ui::MESSAGE_dialog *form;
    QList<MESSAGE> m_messages;
    int m_current = 0;
    bool m_showTime = true;
    bool m_showLabels = true;
};

// Carries one message raised outside the GUI thread into it.
class MESSAGE_worker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void sigAddEvent(MESSAGE e);

public slots:
    void slotAddEvent(MESSAGE e);
};

#endif
