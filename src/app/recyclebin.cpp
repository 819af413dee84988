/*
 * Accepts drags by their format names and unpacks the dropped payloads into a list of byte arrays.
 * The list of names filled in the constructor serves both the drag test and gather(), so a format
 * added there is accepted and read alike.
 */
#include "app/recyclebin.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>

RECYCLEBIN::RECYCLEBIN(QWidget *parent) : QToolButton(parent)
{
    setIcon(QIcon(QStringLiteral(":/del.svg")));
    setAcceptDrops(true);
    m_formats = QStringList { QStringLiteral("*/*"), QStringLiteral("*"), QStringLiteral("/"),
        QStringLiteral("/id"), QStringLiteral("app-orvi/id"), QStringLiteral("app-orvi/projectid"),
        QStringLiteral("app-orvi/personid"), QStringLiteral("app-orvi/companyid"),
        QStringLiteral("app-orvi/taskid"), QStringLiteral("app-orvi/fileid"),
        QStringLiteral("app-orvi/noteid"), QStringLiteral("app-orvi/eventid"),
        QStringLiteral("app-orvi/timesheetid") };
}

RECYCLEBIN::~RECYCLEBIN() = default;

QList<QByteArray> RECYCLEBIN::gather(const QMimeData *data) const
{
    QList<QByteArray> items;
    if (!data)
        return items;
    for (const QString &format : m_formats) {
        // A format that the drag does not carry gives an empty array and is skipped.
        const QByteArray payload = data->data(format);
        if (payload.isEmpty())
            continue;
        QDataStream stream(payload);
        while (!stream.atEnd()) {
            QByteArray item;
            stream >> item;
            // A payload of some other shape ends the reading of this format.
            if (stream.status() != QDataStream::Ok)
                break;
            // The test spans the formats too: an id sent as both "app-orvi/id" and
            // "app-orvi/taskid" is kept once, at its place under "app-orvi/id".
            if (!items.contains(item))
                items.append(item);
        }
    }
    return items;
}

void RECYCLEBIN::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    for (const QString &format : qAsConst(m_formats)) {
        if (data && data->hasFormat(format)) {
            // Qt delivers a drop only after the drag was accepted here; one known format is
            // enough.
            event->acceptProposedAction();
            return;
        }
    }
}

void RECYCLEBIN::dropEvent(QDropEvent *event)
{
    // What a drop should do with the documents is not decided yet: the items
    // are gathered and nothing is touched.
    gather(event->mimeData());
}
