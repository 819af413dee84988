/*
 * Converts a part's place to and from its text form and registers the mail value types with Qt.
 */
#include "mail/mailids.h"

#include "mail/mailmessage.h"

#include <QMetaType>
#include <QRegularExpression>

MailPartLocation::MailPartLocation(const MailMessageId &message, const QString &path)
    : m_message(message), m_path(path)
{
}

MailPartLocation::MailPartLocation(const QString &text)
{
    // "12-2.1" gives message 12 and path "2.1"; "12-" or "12-2." does not match and leaves the
    // path empty, hence invalid.
    static const QRegularExpression form(QStringLiteral("^(\\d+)-(\\d+(?:\\.\\d+)*)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (m.hasMatch()) {
        m_message = MailMessageId(m.captured(1).toULongLong());
        m_path = m.captured(2);
    }
}

bool MailPartLocation::isValid() const
{
    // The message id is not looked at, so a part of a message not yet stored can have a valid
    // location.
    return !m_path.isEmpty();
}

QString MailPartLocation::toString() const
{
    return QStringLiteral("%1-%2").arg(m_message.toULongLong()).arg(m_path);
}

void Mail::registerMetaTypes()
{
    // Queued connections look an argument's type up by name, so the lists are registered under
    // their alias names too.
    qRegisterMetaType<MailAccountId>("MailAccountId");
    qRegisterMetaType<MailFolderId>("MailFolderId");
    qRegisterMetaType<MailMessageId>("MailMessageId");
    qRegisterMetaType<MailMessageIdList>("MailMessageIdList");
    qRegisterMetaType<MailAccountIdList>("MailAccountIdList");
    qRegisterMetaType<MailFolderIdList>("MailFolderIdList");
    qRegisterMetaType<MailPartLocation>("MailPartLocation");
    qRegisterMetaType<MailMessagePart>("MailMessagePart");
}
