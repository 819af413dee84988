#ifndef ORVI_DATABASE_ZONESCACHE_H
#define ORVI_DATABASE_ZONESCACHE_H

#include "database/visibleread.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QVariant>

#include <atomic>

// Every security zone of the working database by its id, as the view
// "zones-only" gives it (a map with "_id", "name", "description", "color").
class ZONES_CACHE : public QObject
{
    Q_OBJECT
public:
    explicit ZONES_CACHE(QObject *parent = nullptr);

    QVariant zone(const QByteArray &id) const;
    QHash<QByteArray, QVariant> byId() const;
    bool isEmpty() const;
    // Whether the last reload read the view.
    bool isLoaded() const;
    // Changes with every reload, and differs between caches: what was
    // derived from the zones at one value holds while it stays the same.
    quint64 generation() const;

    // A reload right after this program wrote zones: the view is read
    // until it shows the writes (VISIBLE_READ::get()), and a zone the
    // program has deleted is not held, whatever the view still gives.
    void reloadAfter(const WrittenRevisions &written);

public slots:
    void reload();

private:
    mutable QMutex m_lock;
    QHash<QByteArray, QVariant> m_byId;
    bool m_loaded = false;
    std::atomic<quint64> m_generation;
};

#endif
