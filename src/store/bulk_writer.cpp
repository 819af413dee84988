#include "store/bulk_writer.h"

#include "database/json.h"
#include "database/request.h"
#include "store/ioorvi_p.h"

#include <QHash>
#include <QNetworkReply>
#include <QVariantMap>

BULK_WRITER::BULK_WRITER(REQUEST &request)
    : m_request(request)
{
}

QList<QByteArray> BULK_WRITER::newIds(int count)
{
    if (count <= 0)
        return {};
    ++m_requests;
    return IoorviPrivate::UuidPool::fetch(m_request, count);
}

QList<bool> BULK_WRITER::write(const QVariantList &docs, const QList<QByteArray> &ids)
{
    m_requestFailed = false;
    m_reasons.clear();
    for (int k = 0; k < docs.size(); ++k)
        m_reasons.append(QString());
    return writeOnce(docs, ids);
}

// m_reasons holds one entry for each of docs.
QList<bool> BULK_WRITER::writeOnce(const QVariantList &docs, const QList<QByteArray> &ids)
{
    QList<bool> written;
    if (docs.isEmpty())
        return written;
    ++m_requests;
    QVariantMap body;
    body.insert(QStringLiteral("docs"), docs);
    const QVariantMap answer = m_request.post(QByteArrayLiteral("_bulk_docs"), body);
    bool ok = false;
    const QVariant results = Json::parse(m_request.body, &ok);
    if (ok && results.userType() == QMetaType::QVariantList) {
        // The server answers in the order of the request; the id tells when
        // it did not.
        const QVariantList list = results.toList();
        QHash<QByteArray, QVariantMap> byId;
        for (const QVariant &item : list) {
            const QVariantMap result = item.toMap();
            byId.insert(result.value(QStringLiteral("id")).toString().toUtf8(), result);
        }
        for (int k = 0; k < docs.size(); ++k) {
            QVariantMap result = list.value(k).toMap();
            if (result.value(QStringLiteral("id")).toString().toUtf8() != ids.at(k))
                result = byId.value(ids.at(k));
            const bool taken = !result.contains(QStringLiteral("error"))
                               && (result.value(QStringLiteral("ok")).toBool() || result.contains(QStringLiteral("rev")));
            written.append(taken);
            if (!taken) {
                QString why = result.value(QStringLiteral("error")).toString();
                if (result.contains(QStringLiteral("reason")))
                    why += QStringLiteral(": ") + result.value(QStringLiteral("reason")).toString();
                m_reasons[k] = why.isEmpty() ? tr("no answer for it") : why;
            }
        }
        return written;
    }

    const int status = m_request.reply ? m_request.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QString error = answer.value(QStringLiteral("error")).toString();
    const bool oneDocument = status == 400 || status == 413 || error == QLatin1String("doc_validation")
                             || error == QLatin1String("bad_request") || error == QLatin1String("too_large")
                             || error == QLatin1String("document_too_large");
    QString why = error;
    if (answer.contains(QStringLiteral("reason")))
        why += QStringLiteral(": ") + answer.value(QStringLiteral("reason")).toString();
    if (why.isEmpty())
        why = tr("no answer from the server");
    if (oneDocument && docs.size() > 1) {
        // Retried one by one; each retry fills its own reason.
        QStringList kept;
        kept.swap(m_reasons);
        QList<bool> each;
        for (int k = 0; k < docs.size(); ++k) {
            m_reasons = QStringList{ QString() };
            each.append(writeOnce({ docs.at(k) }, { ids.at(k) }).value(0));
            kept[k] = m_reasons.value(0);
        }
        m_reasons = kept;
        return each;
    }
    if (!oneDocument) {
        m_requestFailed = true;
        m_errors.append(tr("%1 documents were not written: %2").arg(docs.size()).arg(why));
        qCWarning(lcStore) << "bulk write failed" << docs.size() << why;
    }
    for (int k = 0; k < docs.size(); ++k) {
        written.append(false);
        m_reasons[k] = why;
    }
    return written;
}
