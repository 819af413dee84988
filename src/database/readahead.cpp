/*
 * Sends a request without waiting and keeps its answer when the data signal brings it; both
 * constructors connect that signal, so it is in place before send() or post().
 */
#include "database/readahead.h"

#include <QEventLoop>
#include <QTimer>

ReadAhead::ReadAhead()
{
    collect();
}

ReadAhead::ReadAhead(REQUEST *like) : m_request(like)
{
    // Owned here, not by like.
    m_request.setParent(nullptr);
    collect();
}

void ReadAhead::collect()
{
    QObject::connect(&m_request, &REQUEST::data, &m_request, [this](const QVariantMap &answer) {
        m_answer = answer;
        m_answered = true;
    });
}

void ReadAhead::send(const QByteArray &path, const QueryItems &query)
{
    m_request.synchronous = false;
    m_request.get(path, query);
}

void ReadAhead::post(const QByteArray &path, const QVariantMap &body, const QueryItems &query)
{
    m_request.synchronous = false;
    m_request.post(path, body, query);
}

bool ReadAhead::wait()
{
    if (!m_answered) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&m_request, &REQUEST::data, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        // Counts from this call, not from the send: 15000 allows 15 more seconds.
        timer.start(m_request.timeout);
        loop.exec();
    }
    // True for a broken reply too: data then carries an empty map.
    return m_answered;
}
