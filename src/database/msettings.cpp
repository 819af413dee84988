#include "database/msettings.h"

#include "database/globals.h"
#include "database/message.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QWidget>

#include <qt5keychain/keychain.h>

MSettings *MSettings::s_instance = nullptr;

namespace {

QRecursiveMutex &settingsLock()
{
    static QRecursiveMutex lock;
    return lock;
}

// Passwords read from the credential store, kept for the process: a request
// object is made for every database call and a store round trip per object
// would be far too slow. A null string marks a key the store does not hold.
struct PasswordCache
{
    QMutex lock;
    QHash<QString, QString> values;
};

PasswordCache &passwordCache()
{
    static PasswordCache cache;
    return cache;
}

const char *const kKeychainService = "orvi";

QString passwordKey(const QString &hostname, int port, const QString &database, const QString &field)
{
    return QStringLiteral("%1:%2/%3/%4").arg(hostname).arg(port).arg(database, field);
}

// Runs a credential-store job to its end in the calling thread.
void runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

MSettings::MSettings(QObject *parent)
    : QSettings(parent)
{
    s_instance = this;
}

MSettings::~MSettings() = default;

MSettings *MSettings::instance()
{
    QMutexLocker locker(&settingsLock());
    if (!s_instance)
        new MSettings(orvi::splashWindow);
    return s_instance;
}

QVariant MSettings::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&settingsLock());
    return QSettings::value(key, defaultValue);
}

void MSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&settingsLock());
    QSettings::setValue(key, value);
}

void MSettings::remove(const QString &key)
{
    QMutexLocker locker(&settingsLock());
    QSettings::remove(key);
}

bool MSettings::contains(const QString &key) const
{
    QMutexLocker locker(&settingsLock());
    return QSettings::contains(key);
}

void MSettings::sync()
{
    QMutexLocker locker(&settingsLock());
    QSettings::sync();
}

QStringList MSettings::allKeys() const
{
    QMutexLocker locker(&settingsLock());
    return QSettings::allKeys();
}

QString MSettings::readPassword(const QString &hostname, int port, const QString &database,
                                const QString &field, const QString &fallback)
{
    const QString key = passwordKey(hostname, port, database, field);
    PasswordCache &cache = passwordCache();
    {
        QMutexLocker locker(&cache.lock);
        auto it = cache.values.constFind(key);
        if (it != cache.values.constEnd())
            return it->isNull() ? fallback : *it;
    }

    QKeychain::ReadPasswordJob job(QString::fromLatin1(kKeychainService));
    job.setKey(key);
    runJob(&job);

    QString stored;
    bool found = false;
    if (job.error() == QKeychain::NoError) {
        stored = job.textData();
        found = true;
    }
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) {
        // Only definite answers are kept; an unreachable store is asked again.
        QMutexLocker locker(&cache.lock);
        cache.values.insert(key, found ? (stored.isNull() ? QStringLiteral("") : stored) : QString());
    }
    return found ? stored : fallback;
}

bool MSettings::writePassword(const QString &hostname, int port, const QString &database,
                              const QString &field, const QString &password)
{
    const QString key = passwordKey(hostname, port, database, field);
    {
        QMutexLocker locker(&passwordCache().lock);
        passwordCache().values.remove(key);
    }

    QKeychain::WritePasswordJob job(QString::fromLatin1(kKeychainService));
    job.setKey(key);
    job.setTextData(password);
    runJob(&job);

    if (job.error() != QKeychain::NoError) {
        MESSAGE::show(MESSAGE::plain(
            QCoreApplication::translate("MSettings", "Password not stored"),
            QCoreApplication::translate("MSettings",
                                        "The password for\n\n%1\n\ncould not be stored in the "
                                        "protected credential store:\n\n%2")
                .arg(key, job.errorString())));
        return false;
    }
    {
        QMutexLocker locker(&passwordCache().lock);
        passwordCache().values.insert(key, password.isNull() ? QStringLiteral("") : password);
    }

    MSettings *settings = instance();
    if (field == QLatin1String("password") || field == QLatin1String("srvadmpassword")) {
        const bool working = settings->value(QStringLiteral("db/hostname")).toString() == hostname
                             && settings->value(QStringLiteral("db/port")).toInt() == port
                             && settings->value(QStringLiteral("db/dbname")).toString() == database;
        if (working) {
            const QString plainKey = QStringLiteral("db/") + field;
            if (settings->contains(plainKey))
                settings->remove(plainKey);
        }
    }
    return true;
}

void MSettings::clearPasswordCache()
{
    QMutexLocker locker(&passwordCache().lock);
    passwordCache().values.clear();
}
