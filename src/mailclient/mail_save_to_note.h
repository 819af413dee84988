#ifndef ORVI_MAILCLIENT_MAIL_SAVE_TO_NOTE_H
#define ORVI_MAILCLIENT_MAIL_SAVE_TO_NOTE_H

#include "mail/mailids.h"

#include <QObject>
#include <QVariantMap>

class MailMessage;

// Turns a stored mail into a new, unsaved note in its own editor window:
// text, subject, date, message id, the granted persons and companies with
// the sender's address, their projects and the mail's attachments.
class MAIL_save_to_note : public QObject
{
    Q_OBJECT
public:
    explicit MAIL_save_to_note(QObject *parent = nullptr);

    MailMessageId messageId;

    void save();
    // The note map of a message (what save() hands to the note form).
    static QVariantMap noteMap(const MailMessage &message);
};

#endif
