#ifndef ORVI_PHONELINK_DOCUMENT_PHONECALL_H
#define ORVI_PHONELINK_DOCUMENT_PHONECALL_H

#include "document/document.h"

class DOCUMENT_PHONECALL_form;

// The window of one telephone call: it follows the call on the paired phone
// and records it as a note ("icon" "phone").
//
// Openers: show(), setCaller(number, name), for a call to a stored contact
// setCallerId(its id) and the form's call(), then slotLoad("").
class DOCUMENT_PHONECALL : public DOCUMENT
{
    Q_OBJECT

public:
    explicit DOCUMENT_PHONECALL(QWidget *parent = nullptr);

    QString settingsName() const override { return QStringLiteral("document_phonecall"); }
    void setCaller(const QString &number, const QString &name);
    void setCallerId(const QByteArray &id);

    // A window for a call to number of the stored contact id, dialling.
    static DOCUMENT_PHONECALL *callContact(const QString &number, const QByteArray &id);

    DOCUMENT_PHONECALL_form *phoneForm = nullptr;
};

#endif
