/*
 * Fills a completion list from one database query sent by the constructor. The list stays empty
 * until slotData() receives the answer and adds a model row for each result row. The request is
 * then released and its QPointer turns null, so the destructor acts only on a request that still
 * exists.
 */
#include "widgets/mcompleter.h"

#include "database/request.h"
#include "widgets/logging.h"

#include <QDebug>
#include <QEvent>
#include <QLoggingCategory>
#include <QStringListModel>

MCompleter::MCompleter(QObject *parent, const QString &view) : QCompleter(parent)
{
    setCaseSensitivity(Qt::CaseInsensitive);
    setCompletionMode(QCompleter::PopupCompletion);
    model = new QStringListModel(this);
    setModel(model);

    // Without a parent the request is freed only by the deleteLater() calls below.
    request = new REQUEST(static_cast<QObject *>(nullptr));
    request->synchronous = false;
    connect(request.data(), &REQUEST::data, this, &MCompleter::slotData);
    QueryItems query;
    query.append(qMakePair(QStringLiteral("reduce"), QStringLiteral("true")));
    query.append(qMakePair(QStringLiteral("group_level"), QStringLiteral("1")));
    request->get(QStringLiteral("_design/lists/_view/%1").arg(view).toUtf8(), query);
}

MCompleter::~MCompleter()
{
    // A request still outstanding goes with the completer.
    if (request)
        request->deleteLater();
}

bool MCompleter::event(QEvent *event)
{
    qCDebug(lcWidgets) << "MCompleter::event()" << event->type();
    return QObject::event(event);
}

void MCompleter::slotData(const QVariantMap &answer)
{
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariant key = row.toMap().value(QStringLiteral("key"));
        const bool text = key.canConvert<QString>() && key.userType() != QMetaType::QVariantList
            && key.userType() != QMetaType::QVariantMap;
        // Inserting at the top reverses the answer: keys a, b, c end up as c, b, a. List and map
        // keys become empty choices.
        model->insertRows(0, 1);
        model->setData(model->index(0), text ? key.toString() : QString(), Qt::EditRole);
    }
    // This slot runs inside the request's own signal, so the deletion has to wait for the event
    // loop.
    if (request)
        request->deleteLater();
}
