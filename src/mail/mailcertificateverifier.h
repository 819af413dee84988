#ifndef ORVI_MAIL_MAILCERTIFICATEVERIFIER_H
#define ORVI_MAIL_MAILCERTIFICATEVERIFIER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vmime/security/cert/certificateVerifier.hpp>

// Checks a mail server's certificate chain as the TLS library (GnuTLS, on
// which VMime runs) checks a web server's: the whole path up to an
// authority of the system or of the given files, every signer an authority
// that may sign (basic constraints, key usage, path length), every
// certificate valid now, and the server's own certificate issued for the
// host name the connection was made to. The one certificate that the user
// trusts by its fingerprint is taken as it is.
//
// A refused chain throws a certificate exception of VMime before the
// connection goes on; failure() then says what failed and of which
// certificate.
class MailCertificateVerifier : public vmime::security::cert::certificateVerifier
{
public:
    struct Failure
    {
        QString problem; // empty while nothing was refused
        QByteArray fingerprint; // SHA-256 of the server's own certificate
    };

    // caFiles: files of PEM certificates of authorities trusted besides the
    // system's; trusted: the SHA-256 fingerprint of a certificate that is
    // trusted whatever the checks say, or empty.
    MailCertificateVerifier(const QStringList &caFiles, const QByteArray &trusted);

    void verify(vmime::shared_ptr<vmime::security::cert::certificateChain> chain,
        const vmime::string &hostname) override;

    Failure failure() const { return m_failure; }

private:
    // Why the chain of DER certificates (the server's first) is refused for
    // host; empty when it holds.
    QString check(const QList<QByteArray> &chain, const QString &host) const;

    QStringList m_caFiles;
    QByteArray m_trusted;
    Failure m_failure;
};

#endif
