#ifndef ORVI_PHONELINK_DOCUMENT_PHONECALL_WORKER_H
#define ORVI_PHONELINK_DOCUMENT_PHONECALL_WORKER_H

#include <QByteArray>
#include <QObject>
#include <QVariantList>

// Reads the projects a person or company is linked with, in a thread of
// the phone-call form. Only projects the user's zones grant are given.
class DOCUMENT_PHONECALL_worker : public QObject
{
    Q_OBJECT

signals:
    // Entries {"id": bytes, "name": text}, in the order of the links.
    void projects(const QVariantList &projects);

public slots:
    void readProjects(const QByteArray &parentId, const QByteArray &doctype);
};

#endif
