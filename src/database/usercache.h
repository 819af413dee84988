#ifndef ORVI_DATABASE_USERCACHE_H
#define ORVI_DATABASE_USERCACHE_H

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The current user (the person in "db/owner") and the zones that its user
// documents give it. hasZoneAccess() is the program's one zone test; it may
// be called from reader threads while the GUI thread reloads.
class USER_CACHE : public QObject
{
    Q_OBJECT
public:
    explicit USER_CACHE(QObject *parent = nullptr);

    QByteArray owner;
    QString firstname;
    QString surname;
    QString displayname;

    bool hasZoneAccess(const QVariantList &zones) const;
    QVariantList zones() const;
    QSet<QByteArray> zoneIds() const;

    // A reload right after this program saved doc (as stored, "_id" and
    // "_rev" included): the zones are read until they show a saved user
    // document, under the current user when it names that person and gone
    // from there when it names another (VISIBLE_READ::get()).
    void reloadAfter(const QVariantMap &saved);

public slots:
    void reload();

private:
    mutable QMutex m_lock;
    QSet<QByteArray> m_zoneIds;
};

#endif
