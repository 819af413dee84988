#ifndef ORVI_STORE_DOCUMENT_CHANGES_H
#define ORVI_STORE_DOCUMENT_CHANGES_H

#include <QByteArray>
#include <QObject>

// What the document store of this program has written, told to every view
// that shows documents: a list, the project tree and their previews follow
// a save or a removal made in any window, not only in the windows they
// opened themselves. The store tells it through announceSaved() and
// announceRemoved() from whichever thread it runs in; the signals come in
// the thread of the application, after the call has returned.
class DOCUMENT_CHANGES : public QObject
{
    Q_OBJECT
public:
    static DOCUMENT_CHANGES *instance();

    static void announceSaved(const QByteArray &id, const QByteArray &rev, const QByteArray &doctype);
    static void announceRemoved(const QByteArray &id);

signals:
    void saved(QByteArray id, QByteArray rev, QByteArray doctype);
    void removed(QByteArray id);

private:
    DOCUMENT_CHANGES();
};

#endif
