#ifndef ORVI_DATABASE_MSETTINGS_H
#define ORVI_DATABASE_MSETTINGS_H

#include <QSettings>

#include <functional>

// The one settings object of the process. Reach it through instance(); it is
// shared by all threads, so the common accessors below take a lock (they hide
// the QSettings ones of the same name). The object made last is the one;
// instance() makes one without a parent when there is none. The program
// makes it first, a child of its splash (main.cpp), so that it is written
// out when the splash goes.
//
// Use the accessors rather than groups (beginGroup): they also keep the
// keys of the group "general" readable by the next process.
//
// Database passwords live in the protected credential store, never as plain
// settings: use readPassword() and writePassword(). Both may be called from
// any thread; they wait for the store in a local event loop, so queued
// events of the calling thread are processed meanwhile.
class MSettings : public QSettings
{
    Q_OBJECT
public:
    explicit MSettings(QObject *parent);
    ~MSettings() override;

    static MSettings *instance();

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    // Writes the settings out. A write that did not store them all (a full
    // disk) leaves the file as it was, tells the user once, and is done
    // again at the next change.
    void sync();
    QStringList allKeys() const;

    // The password kept under "<hostname>:<port>/<database>/<field>", or
    // fallback when the store holds none or cannot be reached.
    static QString readPassword(const QString &hostname, int port, const QString &database,
        const QString &field, const QString &fallback);
    // Stores a password; for the working database it also drops the plain
    // setting of the same field. Returns false (after telling the user) when
    // the store refused the value.
    static bool writePassword(const QString &hostname, int port, const QString &database,
        const QString &field, const QString &password);

    // Removes a password from the store; true when the store holds none
    // under that key afterwards.
    static bool removePassword(
        const QString &hostname, int port, const QString &database, const QString &field);

    // Secrets kept under a key of their own (the mail accounts' passwords),
    // read afresh from the store each time, as another process may have
    // changed them. readSecret sets found when the store holds one.
    static QString readSecret(const QString &key, bool *found = nullptr);
    static bool writeSecret(const QString &key, const QString &secret);
    static bool removeSecret(const QString &key);

    // Forgets the passwords read from the store in this process.
    static void clearPasswordCache();
    // Holds a password for this process as if the store had given it; for a
    // helper process that was handed its password through a pipe.
    static void rememberPassword(const QString &hostname, int port, const QString &database,
        const QString &field, const QString &password);

protected:
    bool event(QEvent *event) override;

private:
    void checkedWrite(const std::function<void()> &write);
    int ownKeyCount();
    void markAllChanged();

    static MSettings *s_instance;
    // A write failed and the file holds older settings than this object.
    static bool s_unwritten;
};

#endif
