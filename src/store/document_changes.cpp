/*
 * Relays store writes as signals through one shared object, created at first use and placed in the
 * application's thread.
 */
#include "store/document_changes.h"

#include <QCoreApplication>
#include <QThread>

DOCUMENT_CHANGES::DOCUMENT_CHANGES() = default;

DOCUMENT_CHANGES *DOCUMENT_CHANGES::instance()
{
    static DOCUMENT_CHANGES *changes = [] {
        auto *made = new DOCUMENT_CHANGES;
        if (QCoreApplication *application = QCoreApplication::instance()) {
            // The move must come before setParent(): Qt does not move an object that has a parent,
            // and both must share a thread.
            made->moveToThread(application->thread());
            made->setParent(application);
        }
        return made;
    }();
    return changes;
}

void DOCUMENT_CHANGES::announceSaved(const QByteArray &id, const QByteArray &rev, const QByteArray &doctype)
{
    if (id.isEmpty())
        return;
    DOCUMENT_CHANGES *changes = instance();
    // The lambda holds copies, as the caller's references may be gone when it runs.
    QMetaObject::invokeMethod(
        changes, [changes, id, rev, doctype] { emit changes->saved(id, rev, doctype); },
        Qt::QueuedConnection);
}

void DOCUMENT_CHANGES::announceRemoved(const QByteArray &id)
{
    if (id.isEmpty())
        return;
    DOCUMENT_CHANGES *changes = instance();
    QMetaObject::invokeMethod(
        changes, [changes, id] { emit changes->removed(id); }, Qt::QueuedConnection);
}
