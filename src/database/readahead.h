#ifndef READAHEAD_H
#define READAHEAD_H

#include "database/request.h"

#include <QVariantMap>

// A read sent at once and collected later, so that several reads travel
// together instead of one after the other. Configure request() (server,
// credentials, silence) before send() or post(); wait() then blocks as a
// plain read would, running the event loop until the answer came or the
// request's time-out passed.
class ReadAhead
{
public:
    ReadAhead();
    // A read with the server, credentials and settings of like.
    explicit ReadAhead(REQUEST *like);
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    REQUEST &request() { return m_request; }
    void send(const QByteArray &path, const QueryItems &query = QueryItems());
    // A POST whose answer is a read, such as _bulk_get.
    void post(const QByteArray &path, const QVariantMap &body, const QueryItems &query = QueryItems());
    // The parsed answer, as REQUEST::get gives it; false when none came in
    // time (the reply is abandoned and ends with the object).
    bool wait();
    const QVariantMap &answer() const { return m_answer; }

private:
    void collect();

    REQUEST m_request;
    QVariantMap m_answer;
    bool m_answered = false;
};

#endif
