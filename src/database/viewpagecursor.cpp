/*
 * Builds the query of each page of a view from the rows read so far; pass() must take in a page
 * before next() is called for the following one.
 */
#include "database/viewpagecursor.h"

#include <QVariantMap>

QueryItems ViewPageCursor::next(const QueryItems &query, int pageRows) const
{
    QueryItems sent = query;
    sent.append(qMakePair(QStringLiteral("limit"), QString::number(pageRows)));
    if (m_run > 0) {
        sent.append(qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(m_lastKey))));
        sent.append(qMakePair(QStringLiteral("skip"), QString::number(m_run)));
    }
    return sent;
}

void ViewPageCursor::pass(const QVariantList &rows)
{
    for (const QVariant &entry : rows) {
        const QVariant key = entry.toMap().value(QStringLiteral("key"));
        // m_run counts the rows read at the end with the same key. After keys A, B, B the next
        // page starts at B and skips 2; a page full of B adds to the run.
        if (m_run > 0 && key == m_lastKey) {
            ++m_run;
            continue;
        }
        m_lastKey = key;
        m_run = 1;
    }
}
