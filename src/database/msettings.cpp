#include "database/msettings.h"

#include "database/message.h"
#include "database/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <qt5keychain/keychain.h>

#include <cstdio>
#include <unistd.h>

MSettings *MSettings::s_instance = nullptr;
bool MSettings::s_unwritten = false;

namespace {

QRecursiveMutex &settingsLock()
{
    static QRecursiveMutex lock;
    return lock;
}

QByteArray readIniFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys an INI file that QSettings wrote holds: one line each, beside
// the group headers and the blank lines between groups.
int iniKeyCount(const QByteArray &text)
{
    int count = 0;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('[') && !trimmed.startsWith(';')
            && !trimmed.startsWith('#') && trimmed.contains('='))
            ++count;
    }
    return count;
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

// In an INI file QSettings writes a group named "general" (in any case) as
// the section "[%General]" and reads that section back as "General/...", so
// a key "general/x" would not be found again by the next process. The group
// is therefore kept as "General" in the file, which also reads what earlier
// versions left there; callers keep using "general/...".
const QLatin1String kGeneralGroup("general");
const QLatin1String kStoredGeneralGroup("General");

QString storedKey(const QString &key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    const QStringRef group = slash < 0 ? QStringRef(&key) : key.leftRef(slash);
    if (group.compare(kGeneralGroup, Qt::CaseInsensitive) != 0 || group == kStoredGeneralGroup)
        return key;
    return kStoredGeneralGroup + key.mid(group.size());
}

QString callerKey(const QString &key)
{
    if (key.startsWith(kStoredGeneralGroup) && key.size() > kStoredGeneralGroup.size()
        && key.at(kStoredGeneralGroup.size()) == QLatin1Char('/'))
        return kGeneralGroup + key.mid(kStoredGeneralGroup.size());
    return key;
}

QString passwordKey(const QString &hostname, int port, const QString &database, const QString &field)
{
    return QStringLiteral("%1:%2/%3/%4").arg(hostname).arg(port).arg(database, field);
}

// QtKeychain hands every job to one process-wide queue object that is not
// safe across threads: a job started in another thread than that object's
// hangs while the queue's thread is blocked, or lets the queue touch the job
// after it was freed. So every job runs in one thread of its own, and the
// callers of any thread wait for it in an event loop of their own.
struct KeychainThread
{
    QMutex lock;
    QThread *thread = nullptr;
    QObject *context = nullptr; // lives in thread
    bool stopped = false;
};

KeychainThread &keychainThread()
{
    static KeychainThread keychain;
    return keychain;
}

void stopKeychainThread()
{
    KeychainThread &keychain = keychainThread();
    QMutexLocker locker(&keychain.lock);
    keychain.stopped = true;
    if (keychain.thread) {
        keychain.thread->quit();
        keychain.thread->wait();
        delete keychain.thread;
        keychain.thread = nullptr;
        keychain.context = nullptr; // deleted when its thread finished
    }
}

// The object in whose thread the jobs run; null once the application is
// being torn down.
QObject *keychainContext()
{
    KeychainThread &keychain = keychainThread();
    QMutexLocker locker(&keychain.lock);
    if (keychain.stopped || !QCoreApplication::instance())
        return nullptr;
    if (!keychain.thread) {
        keychain.thread = new QThread;
        keychain.thread->setObjectName(QStringLiteral("orvi-keychain"));
        keychain.context = new QObject;
        keychain.context->moveToThread(keychain.thread);
        QObject::connect(keychain.thread, &QThread::finished, keychain.context, &QObject::deleteLater);
        keychain.thread->start();
        qAddPostRoutine(stopKeychainThread);
    }
    return keychain.context;
}

struct JobResult
{
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString = QStringLiteral("The credential store is not available");
    QString text;
};

enum class JobKind { Read, Write, Delete };

// Reads, writes or deletes a password, waiting for the answer.
JobResult runJob(const QString &key, JobKind kind, const QString &password = QString())
{
    JobResult result;
    QObject *context = keychainContext();
    if (!context)
        return result;

    const bool write = kind == JobKind::Write;
    const QString value = password;
    QEventLoop loop;
    QEventLoop *waiting = &loop;
    JobResult *target = &result;
    // The loop and the result live until the job's end quits the loop.
    QMetaObject::invokeMethod(
        context,
        [=] {
            QKeychain::Job *job;
            if (write) {
                auto *writer = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeychainService));
                writer->setTextData(value);
                job = writer;
            } else if (kind == JobKind::Delete) {
                job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kKeychainService));
            } else {
                job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeychainService));
            }
            job->setKey(key);
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [=](QKeychain::Job *done) {
                target->error = done->error();
                target->errorString = done->errorString();
                if (kind == JobKind::Read)
                    target->text = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
                QMetaObject::invokeMethod(waiting, "quit", Qt::QueuedConnection);
            });
            job->start();
        },
        Qt::QueuedConnection);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

} // namespace

MSettings::MSettings(QObject *parent) : QSettings(parent)
{
    s_instance = this;
}

MSettings::~MSettings()
{
    // What is still unwritten goes through the checked write, not through
    // the one of QSettings' destructor.
    sync();
    QMutexLocker locker(&settingsLock());
    if (s_instance == this)
        s_instance = nullptr;
}

bool MSettings::event(QEvent *event)
{
    // QSettings writes its changes by itself when the event loop comes
    // back; that write is checked as an explicit sync() is.
    if (event->type() != QEvent::UpdateRequest)
        return QSettings::event(event);
    QMutexLocker locker(&settingsLock());
    bool handled = false;
    checkedWrite([&] { handled = QSettings::event(event); });
    return handled;
}

int MSettings::ownKeyCount()
{
    const bool fallbacks = fallbacksEnabled();
    setFallbacksEnabled(false);
    const int count = QSettings::allKeys().size();
    setFallbacksEnabled(fallbacks);
    return count;
}

void MSettings::markAllChanged()
{
    const bool fallbacks = fallbacksEnabled();
    setFallbacksEnabled(false);
    const QStringList keys = QSettings::allKeys();
    for (const QString &key : keys)
        QSettings::setValue(key, QSettings::value(key));
    setFallbacksEnabled(fallbacks);
}

void MSettings::checkedWrite(const std::function<void()> &write)
{
    const QString path = fileName();
    // QSettings writes through a QSaveFile and misses a write error of the
    // flush at its close: on a full disk it puts an empty or cut file in
    // place of the last good one and reports no error. A second name for
    // the file as it is keeps that one at no cost of space; it takes the
    // place of a write that did not store every key.
    const QString keep = path + QStringLiteral(".last-good");
    const QByteArray keepName = QFile::encodeName(keep);
    ::unlink(keepName.constData());
    const bool kept = ::link(QFile::encodeName(path).constData(), keepName.constData()) == 0;
    const QByteArray before = kept ? QByteArray() : readIniFile(path);

    // The status keeps the first error for good: only one that this write
    // met says something of it; the file itself tells the rest.
    const bool errorBefore = status() != QSettings::NoError;
    write();
    const bool errorNow = !errorBefore && status() != QSettings::NoError;

    if (!errorNow && iniKeyCount(readIniFile(path)) == ownKeyCount()) {
        if (kept)
            ::unlink(keepName.constData());
        s_unwritten = false;
        return;
    }
    if (kept)
        ::rename(keepName.constData(), QFile::encodeName(path).constData());
    else if (!before.isEmpty())
        WholeFile::write(path, before);
    // Written again at the next change or sync: marking them now would make
    // QSettings try again at once, and again, while the disk is full.
    const bool toldBefore = s_unwritten;
    s_unwritten = true;
    if (!toldBefore)
        MESSAGE::show(MESSAGE::plain(tr("Settings not stored"),
            tr("The settings could not be stored in the file\n\n%1\n\nThe disk may be full. The settings "
               "stored before are kept; the changes are stored when a setting changes again.")
                .arg(QDir::toNativeSeparators(path))));
}

MSettings *MSettings::instance()
{
    QMutexLocker locker(&settingsLock());
    if (!s_instance)
        new MSettings(nullptr);
    return s_instance;
}

QVariant MSettings::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&settingsLock());
    return QSettings::value(storedKey(key), defaultValue);
}

void MSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&settingsLock());
    if (s_unwritten)
        markAllChanged();
    QSettings::setValue(storedKey(key), value);
}

void MSettings::remove(const QString &key)
{
    QMutexLocker locker(&settingsLock());
    QSettings::remove(storedKey(key));
}

bool MSettings::contains(const QString &key) const
{
    QMutexLocker locker(&settingsLock());
    return QSettings::contains(storedKey(key));
}

void MSettings::sync()
{
    QMutexLocker locker(&settingsLock());
    if (s_unwritten)
        markAllChanged();
    checkedWrite([this] { QSettings::sync(); });
}

QStringList MSettings::allKeys() const
{
    QMutexLocker locker(&settingsLock());
    QStringList keys = QSettings::allKeys();
    for (QString &key : keys)
        key = callerKey(key);
    return keys;
}

QString MSettings::readPassword(
    const QString &hostname, int port, const QString &database, const QString &field, const QString &fallback)
{
    const QString key = passwordKey(hostname, port, database, field);
    PasswordCache &cache = passwordCache();
    {
        QMutexLocker locker(&cache.lock);
        auto it = cache.values.constFind(key);
        if (it != cache.values.constEnd())
            return it->isNull() ? fallback : *it;
    }

    const JobResult job = runJob(key, JobKind::Read);

    QString stored;
    bool found = false;
    if (job.error == QKeychain::NoError) {
        stored = job.text;
        found = true;
    }
    if (job.error == QKeychain::NoError || job.error == QKeychain::EntryNotFound) {
        // Only definite answers are kept; an unreachable store is asked again.
        QMutexLocker locker(&cache.lock);
        cache.values.insert(key, found ? (stored.isNull() ? QStringLiteral("") : stored) : QString());
    }
    return found ? stored : fallback;
}

void MSettings::rememberPassword(
    const QString &hostname, int port, const QString &database, const QString &field, const QString &password)
{
    PasswordCache &cache = passwordCache();
    QMutexLocker locker(&cache.lock);
    cache.values.insert(
        passwordKey(hostname, port, database, field), password.isNull() ? QStringLiteral("") : password);
}

bool MSettings::writePassword(
    const QString &hostname, int port, const QString &database, const QString &field, const QString &password)
{
    const QString key = passwordKey(hostname, port, database, field);
    {
        QMutexLocker locker(&passwordCache().lock);
        passwordCache().values.remove(key);
    }

    const JobResult job = runJob(key, JobKind::Write, password);

    if (job.error != QKeychain::NoError) {
        MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("MSettings", "Password not stored"),
            QCoreApplication::translate("MSettings",
                "The password for\n\n%1\n\ncould not be stored in the "
                "protected credential store:\n\n%2")
                .arg(key, job.errorString)));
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

bool MSettings::removePassword(
    const QString &hostname, int port, const QString &database, const QString &field)
{
    const QString key = passwordKey(hostname, port, database, field);
    const JobResult job = runJob(key, JobKind::Delete);
    const bool gone = job.error == QKeychain::NoError || job.error == QKeychain::EntryNotFound;
    QMutexLocker locker(&passwordCache().lock);
    if (gone)
        passwordCache().values.insert(key, QString());
    else
        passwordCache().values.remove(key);
    return gone;
}

QString MSettings::readSecret(const QString &key, bool *found)
{
    const JobResult job = runJob(key, JobKind::Read);
    if (found)
        *found = job.error == QKeychain::NoError;
    return job.error == QKeychain::NoError ? job.text : QString();
}

bool MSettings::writeSecret(const QString &key, const QString &secret)
{
    return runJob(key, JobKind::Write, secret).error == QKeychain::NoError;
}

bool MSettings::removeSecret(const QString &key)
{
    const JobResult job = runJob(key, JobKind::Delete);
    return job.error == QKeychain::NoError || job.error == QKeychain::EntryNotFound;
}

void MSettings::clearPasswordCache()
{
    QMutexLocker locker(&passwordCache().lock);
    passwordCache().values.clear();
}
