#ifndef ORVI_STORE_REPORT_SCRIPT_H
#define ORVI_STORE_REPORT_SCRIPT_H

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The object through which report pages and custom-column scripts read the
// database, published to them as "orvi". It only reads, and it hands out
// only what the current user's zones grant: report sources and column
// scripts are shared documents, so what they may reach is kept narrow (the
// working database's documents, their attachments and the views of
// "_design/lists"; nothing of the server or of other databases).
class REPORT_SCRIPT : public QObject
{
    Q_OBJECT
public:
    explicit REPORT_SCRIPT(QObject *parent = nullptr);

    void setId(const QString &id);
    void setContactId(const QString &id);

    Q_INVOKABLE QString id() const;
    Q_INVOKABLE QString contactId() const;
    Q_INVOKABLE QVariant get(const QString &id);
    Q_INVOKABLE QVariant document(const QString &id);
    Q_INVOKABLE QVariant linksToMe(const QString &id);
    Q_INVOKABLE QVariant linksFromMe(const QString &id);
    // The ids of the granted timesheets; null when a page could not be read.
    Q_INVOKABLE QVariant timesheets();
    Q_INVOKABLE QString hash(const QString &text);
    Q_INVOKABLE void begin();
    Q_INVOKABLE void end();
    Q_INVOKABLE void message(const QString &msg);
    Q_INVOKABLE QString userid();

    // What a path given by a script may name.
    enum class Path { Refused, Database, Document, Attachment, View };
    // Sorts a path: empty (the database), a document id, an id and an
    // attachment name, or (when views are allowed) "_design/lists/_view/<name>".
    // Anything else ("_security", "_all_docs", "..", other databases) is
    // refused. id and name receive the parts.
    static Path classify(
        const QString &path, bool allowViews, QString *id = nullptr, QString *name = nullptr);
    // Whether the current user's zones grant a document read by id; an
    // answer that is no document (an error) is not refused here.
    static bool granted(const QVariantMap &document);
    static bool grantedZones(const QVariant &zones);
    // {"error":"forbidden"}
    static QVariantMap forbidden();
    // A view answer without the rows whose value carries a refused "zone".
    static QVariantMap grantedRows(const QVariantMap &answer);

signals:
    void jobBegin();
    void jobEnd();

private:
    QVariant links(const QByteArray &view, const QString &id);

    QString m_id;
    QString m_contactId;
};

#endif
