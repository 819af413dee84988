/*
 * Copies shown messages through a process-wide hook into one list that all instances share. Only
 * one log should live at a time: a new one discards the list before it, and the destruction of
 * either removes hook and list for both.
 */
#include "messagelog.h"

#include "database/message.h"

namespace TestSupport {

namespace {
QList<MESSAGE> *s_log = nullptr;
}

MessageLog::MessageLog()
{
    delete s_log;
    s_log = new QList<MESSAGE>;
    MESSAGE::setShowHook([](const MESSAGE &message) {
        if (s_log)
            s_log->append(message);
    });
}

MessageLog::~MessageLog()
{
    // The hook goes first, so that no message is appended to a deleted list.
    MESSAGE::setShowHook(nullptr);
    delete s_log;
    s_log = nullptr;
}

QList<MESSAGE> MessageLog::messages() const
{
    return s_log ? *s_log : QList<MESSAGE>();
}

QStringList MessageLog::titles() const
{
    QStringList list;
    for (const MESSAGE &m : messages())
        list.append(m.title());
    return list;
}

QString MessageLog::allText() const
{
    QString text;
    for (const MESSAGE &m : messages())
        text += m.title() + QLatin1Char('\n') + m.text() + QLatin1Char('\n');
    return text;
}

int MessageLog::count() const
{
    return s_log ? s_log->size() : 0;
}

void MessageLog::clear()
{
    if (s_log)
        s_log->clear();
}

} // namespace TestSupport
