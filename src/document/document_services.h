#ifndef ORVI_DOCUMENT_DOCUMENT_SERVICES_H
#define ORVI_DOCUMENT_DOCUMENT_SERVICES_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QWidget;

// What the editors and the previews hand off to the subsystems above them:
// printing a document or saving it to a file (export/), sending it or
// writing to an address by mail (mailclient/), calling a number
// (phonelink/). The program's start-up sets them once
// (STARTUP::setServices()); an action whose service is not set stays
// disabled.
class DOCUMENT_SERVICES
{
public:
    // document: what an editor's form holds (DOCUMENT_FORM::toMap());
    // parent: the editor.
    using DocumentService = void (*)(QWidget *parent, const QVariantMap &document);

    DocumentService print = nullptr;
    DocumentService saveAs = nullptr;
    DocumentService sendByMail = nullptr;
    // Sends document by mail with the file fileName (its content: bytes)
    // attached.
    void (*sendFileByMail)(
        QWidget *parent, const QVariantMap &document, const QString &fileName, const QByteArray &bytes)
        = nullptr;
    // Opens a new mail to addresses.
    void (*writeMail)(const QStringList &addresses) = nullptr;
    // Opens a new mail to addresses with subject and an HTML text, written
    // as a reply to the message whose Message-ID (without "<>") is
    // inReplyTo.
    void (*replyByMail)(
        const QStringList &addresses, const QString &subject, const QString &html, const QString &inReplyTo)
        = nullptr;
    // Calls number for the stored contact contactId (empty: none).
    void (*call)(const QString &number, const QByteArray &contactId) = nullptr;

    static const DOCUMENT_SERVICES &current();
    static void set(const DOCUMENT_SERVICES &services);
};

#endif
