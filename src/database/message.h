#ifndef ORVI_DATABASE_MESSAGE_H
#define ORVI_DATABASE_MESSAGE_H

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

// A notice for the user: when it was raised, a short title and the details.
// MESSAGE::show() puts it into the one message window from any thread and
// returns without waiting for the user. The window is the program's
// (widgets/message_dialog.h), set at start-up; this class needs no widgets,
// so the layers without windows raise messages too.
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

    // Where shown messages go after the hook, in the GUI thread: the message
    // window (MESSAGE_dialog::install()). Until one is set, only the hook
    // sees them.
    static void setWindow(void (*window)(const MESSAGE &));

    // Registers the type for queued signals.
    static void registerMetaType();

private:
    QDateTime m_time;
    QString m_text;
    QString m_title;
    Qt::TextFormat m_format = Qt::AutoText;
};

Q_DECLARE_METATYPE(MESSAGE)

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
