#ifndef ORVI_DATABASE_REQUEST_H
#define ORVI_DATABASE_REQUEST_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

typedef QList<QPair<QString, QString>> QueryItems;

// The program's one client of the CouchDB server. An object serves one task:
// it holds one connection (read from the settings at construction), sends one
// request at a time and turns the JSON answer into a map.
//
// Calls are synchronous by default: they wait in a nested event loop, so the
// window stays live. With synchronous = false a call returns at once and the
// answer arrives through data(). Failures are reported through MESSAGE unless
// the object is silent; an "unauthorized" answer opens the credentials prompt
// and returns the login map.
//
// Plain document reads (get of an id without "/" and without query items) go
// through a process-wide document cache; writes evict and announce the ids
// they touch.
class REQUEST : public QObject
{
    Q_OBJECT
public:
    enum AccessMode { AccessRead = 0, AccessDbAdmin = 1, AccessServerAdmin = 2 };

    explicit REQUEST(QObject *parent = nullptr);
    explicit REQUEST(REQUEST *other);
    ~REQUEST() override;

    bool synchronous = true;
    bool checkUnauthorized = true;
    QString hostname;
    QString dbname;
    QString user;
    QString password;
    QString scheme;
    int port = 0;
    int timeout = 15000;
    QNetworkAccessManager *manager = nullptr;
    QByteArray body;
    QNetworkReply *reply = nullptr;
    QUrl currentUrl;
    bool silent = false;
    // An answer that is not JSON is told to the user even when silent; off
    // for outside services, whose broken answers are no concern of the user.
    bool reportUnparsable = true;
    bool fakeOk = false;
    bool adminRequired = false;
    bool caching = false;
    QList<QByteArray> touchedIds;
    // The most bytes one answer may bring ("general/db-reply-limit", in MB,
    // default 256); a longer one fails like a broken reply.
    qint64 replyLimit = 256 * 1024 * 1024;
    // The certificate authorities an https server's certificate must come
    // from, in place of the system's; empty: the system's. Certificates are
    // verified either way.
    QList<QSslCertificate> caCertificates;

    void readSettings();

    QVariantMap get(const QByteArray &id, const QueryItems &query = QueryItems());
    QVariantMap put(const QVariantMap &doc, const QueryItems &query = QueryItems());
    QVariantMap putRaw(
        const QByteArray &path, const QByteArray &data, const QueryItems &query = QueryItems());
    // PUT below the database of a path given as its segments, each encoded
    // whole: a name from outside ("_config/admins/<name>") stays one
    // segment, "/" included.
    QVariantMap putSegments(const QStringList &segments, const QByteArray &data);
    QVariantMap post(const QByteArray &path, const QVariantMap &map, const QueryItems &query = QueryItems());
    QVariantMap remove(const QByteArray &id, const QByteArray &rev);
    QVariantMap remove(const QByteArray &id, const QueryItems &query);
    QByteArray uuid();
    QByteArray getRaw(const QByteArray &docid, const QString &name);
    QVariantMap removeDatabase(const QByteArray &name);

    static QByteArray json(const QVariant &value);
    static QByteArray json(const QStringList &value);
    static QByteArray json(const QSet<QString> &value);

    QString url() const;
    QVariant contentType() const;
    // Reads the attachment and opens it with the desktop under fileName (its
    // name when empty), as DesktopOpener::open() does: asking first when it
    // is a program. Without an opener (setAttachmentOpener()) nothing is
    // opened.
    void openAttachment(const QByteArray &docid, const QString &name, const QString &fileName = QString());
    void abort();
    bool checkAccess(int mode);

    // Document cache (process-wide).
    static void setCacheOn(bool on);
    static void cacheInfo();
    void touchIds(const QVariantMap &doc);

    static bool cacheAllowed;
    static bool cacheOn;
    static int cacheCapacity;
    static QHash<QByteArray, QVariantMap> documentCache;
    static int cacheRequests;
    static int cacheHits;

    // The file name under which openAttachment() writes: the bare name, with
    // anything that could leave the folder, and every control character,
    // taken out. Empty when nothing usable is left.
    static QString safeFileName(const QString &name);
    // The private folder of this process that openAttachment() writes into.
    static QString attachmentFolder();

    // The name of a network error code as messages show it.
    static QString errorName(int code);

    // The windows this client hands to, which the start-up sets (the client
    // itself has none). The credentials prompt gets the login map of a
    // refused request (PASSWORDASKER::install()), from any thread; until one
    // is set nobody is asked, and the refused call still returns the login
    // map. The opener hands an attachment's bytes to the desktop under a
    // name (DesktopOpener::install()), in the GUI thread.
    using CredentialsPrompt = std::function<void(const QVariantMap &login)>;
    static void setCredentialsPrompt(const CredentialsPrompt &prompt);
    using AttachmentOpener = std::function<void(const QString &name, const QByteArray &bytes)>;
    static void setAttachmentOpener(const AttachmentOpener &opener);

    // What went wrong with the last call, as the user would be told: the
    // server's error and reason, or the name of the network error when no
    // answer came (a time-out, a connection closed or an answer cut off);
    // empty when the last call was answered without an error.
    QString lastError() const { return m_lastError; }
    // Whether the last call ended without an answer: the server may or may
    // not have done what it was asked.
    bool unanswered() const { return m_unanswered; }
    // The HTTP status of the last call's answer; 0 when none came.
    int status() const { return m_status; }
    // Whether the server took the last write only as accepted (CouchDB's
    // 202: held by fewer of its copies than it promises, so a failure of
    // the server that holds it may still lose it), not as written (201).
    bool onlyAccepted() const { return m_status == 202; }

signals:
    void data(QVariantMap answer);
    void sigAbort();

private slots:
    void replyFinished(QNetworkReply *finished);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    enum class PathKind { Document, Program };

    void init(bool connectAbort);
    void afterConnectionChange();
    // The URL of path, as the bytes that go out.
    QByteArray encodedUrl(
        const QByteArray &path, PathKind kind, const QueryItems &query, bool trailingSlash = false) const;
    QUrl buildUrl(
        const QByteArray &path, PathKind kind, const QueryItems &query, bool trailingSlash = false) const;
    QNetworkRequest buildRequest() const;
    // wireUrl: currentUrl as the exact bytes to send, when QUrl would
    // rewrite them (see getRaw()).
    QNetworkReply *send(const QByteArray &method, const QByteArray &payload, bool json,
        const QByteArray &wireUrl = QByteArray());
    bool wait();
    QVariantMap parse();
    QVariantMap finishCall(bool finished);
    void evictTouched();
    void cacheStore(const QVariantMap &answer);
    void announceTouched();
    void showServerError(const QVariantMap &answer);
    // The answer to an error status, a CouchDB error or one made of it.
    QVariantMap errorAnswer() const;
    QVariantMap loginMap() const;
    // Hands a refused login to the credentials prompt, when there is one.
    static void askCredentials(const QVariantMap &login);

    bool m_finished = false;
    bool m_broken = false;
    bool m_unanswered = false;
    QString m_lastError;
    int m_status = 0;
    QNetworkReply *m_pending = nullptr;
};

#endif
