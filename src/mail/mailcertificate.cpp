/*
 * Turns SHA-256 fingerprints between text and raw bytes, and stores the one a user trusts in a
 * service's configuration, written in the colon form that parseFingerprint() reads back.
 */
#include "mail/mailcertificate.h"

#include "mail/mailaccount.h"
#include "mail/mailstore.h"

#include <QRegularExpression>

QByteArray MailCertificate::parseFingerprint(const QString &text)
{
    // One pair and 31 more make 32 bytes; at most one separator may stand between pairs, so
    // "AB::CD" fails while blanks around the whole are accepted.
    static const QRegularExpression form(
        QStringLiteral("^\\s*[0-9A-Fa-f]{2}([:\\s]?[0-9A-Fa-f]{2}){31}\\s*$"));
    if (!form.match(text).hasMatch())
        return QByteArray();
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("[:\\s]")));
    return QByteArray::fromHex(digits.toLatin1());
}

QString MailCertificate::fingerprintText(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

bool MailCertificate::trust(const MailAccountId &account, const QString &service, const QByteArray &digest)
{
    MailStore *store = MailStore::instance();
    MailAccount stored(account);
    MailAccountConfiguration config(account);
    if (!store || !stored.id().isValid() || !config.services().contains(service))
        return false;
    config.serviceConfiguration(service).setValue(trustedKey(), fingerprintText(digest));
    return store->updateAccount(&stored, &config);
}
