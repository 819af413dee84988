#ifndef ORVI_MAIL_MAILCERTIFICATE_H
#define ORVI_MAIL_MAILCERTIFICATE_H

#include "mail/mailids.h"

#include <QByteArray>
#include <QString>

// What an account trusts of its servers' certificates besides the system's
// certificate authorities, kept in the configuration of each of its services
// ("imap4", "pop3", "smtp"): a file of authorities, and one certificate that
// the user chose to trust, known by its SHA-256 fingerprint. A fingerprint
// trusts exactly that certificate: any other one, even from the same server,
// is checked afresh.
class MailCertificate
{
public:
    // The keys of a service's configuration.
    static QString caFileKey() { return QStringLiteral("caFile"); }
    static QString trustedKey() { return QStringLiteral("trustedCertificate"); }

    // The 32 bytes of a SHA-256 fingerprint written as 64 hexadecimal
    // digits, in pairs separated by colons or blanks or not at all; empty
    // for any other text.
    static QByteArray parseFingerprint(const QString &text);
    // A fingerprint as it is shown: pairs of upper-case digits between
    // colons.
    static QString fingerprintText(const QByteArray &digest);

    // Trusts the certificate of digest for service of account, in place of
    // the one trusted before; false when the store did not take it.
    static bool trust(const MailAccountId &account, const QString &service, const QByteArray &digest);
};

#endif
