/*
 * Decides whether the certificate chain a mail server presents is accepted. verify() takes the
 * chain as DER, accepts it at once when the first certificate has the trusted fingerprint, and
 * otherwise has check() verify it with GnuTLS against the system's authorities and the given
 * files. An empty text from check() means success; any other text is kept in m_failure with the
 * fingerprint and thrown as VMime's exception.
 */
#include "mail/mailcertificateverifier.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <vmime/security/cert/certificateChain.hpp>
#include <vmime/security/cert/certificateException.hpp>

namespace {

// What the bits of a GnuTLS verification status mean to the user, the
// most telling first.
QStringList problems(unsigned int status, const QString &host)
{
    struct Meaning
    {
        unsigned int bit;
        QString text;
    };
    // Several bits can be set at once, and each one listed adds its sentence in this order. An
    // expired certificate for another host gives the host sentence first, then the expiry.
    const Meaning meanings[] = {
        { GNUTLS_CERT_UNEXPECTED_OWNER,
            QObject::tr("The certificate is issued for another server than %1").arg(host) },
        { GNUTLS_CERT_SIGNER_NOT_FOUND,
            QObject::tr("The certificate is not signed by a trusted certificate authority") },
        { GNUTLS_CERT_SIGNER_NOT_CA,
            QObject::tr("A certificate of the chain is signed by a certificate that is no certificate "
                        "authority") },
        { GNUTLS_CERT_SIGNER_CONSTRAINTS_FAILURE,
            QObject::tr("A certificate authority of the chain signed beyond what it may sign") },
        { GNUTLS_CERT_EXPIRED, QObject::tr("A certificate of the chain has expired") },
        { GNUTLS_CERT_NOT_ACTIVATED, QObject::tr("A certificate of the chain is not valid yet") },
        { GNUTLS_CERT_REVOKED, QObject::tr("A certificate of the chain has been revoked") },
        { GNUTLS_CERT_INSECURE_ALGORITHM,
            QObject::tr("A certificate of the chain is signed with an insecure algorithm") },
        { GNUTLS_CERT_SIGNATURE_FAILURE, QObject::tr("A signature of the chain is not valid") },
        { GNUTLS_CERT_PURPOSE_MISMATCH, QObject::tr("The certificate is not meant for a server") },
    };
    QStringList found;
    for (const Meaning &m : meanings) {
        if (status & m.bit)
            found.append(m.text);
    }
    // GNUTLS_CERT_INVALID has no entry above, so a status with that bit alone still yields a
    // sentence and the list is never empty.
    if (found.isEmpty())
        found.append(QObject::tr("The certificate could not be verified"));
    return found;
}

} // namespace

MailCertificateVerifier::MailCertificateVerifier(const QStringList &caFiles, const QByteArray &trusted)
    : m_caFiles(caFiles), m_trusted(trusted)
{
}

void MailCertificateVerifier::verify(
    vmime::shared_ptr<vmime::security::cert::certificateChain> chain, const vmime::string &hostname)
{
    // Clears what an earlier call left, so that the failure describes this chain only.
    m_failure = Failure();
    QList<QByteArray> certificates;
    for (size_t i = 0; chain && i < chain->getCount(); ++i) {
        const vmime::byteArray der = chain->getAt(i)->getEncoded();
        certificates.append(QByteArray(reinterpret_cast<const char *>(der.data()), int(der.size())));
    }
    QString problem;
    if (certificates.isEmpty()) {
        problem = QObject::tr("The server sent no certificate");
    } else {
        m_failure.fingerprint = QCryptographicHash::hash(certificates.first(), QCryptographicHash::Sha256);
        // The first certificate is the server's own, and its hash covers the whole DER encoding. A
        // match skips check() altogether, so neither issuer, dates nor host name matter, and a
        // renewed certificate no longer matches.
        if (!m_trusted.isEmpty() && m_failure.fingerprint == m_trusted)
            return;
        problem = check(certificates, QString::fromStdString(hostname));
    }
    if (problem.isEmpty())
        return;
    m_failure.problem = problem;
    throw vmime::security::cert::certificateException(problem.toStdString());
}

QString MailCertificateVerifier::check(const QList<QByteArray> &chain, const QString &host) const
{
    if (host.isEmpty())
        return QObject::tr("The mail account names no server");
    gnutls_x509_trust_list_t authorities = nullptr;
    if (gnutls_x509_trust_list_init(&authorities, 0) < 0)
        return QObject::tr("The certificate could not be verified");
    gnutls_x509_trust_list_add_system_trust(authorities, 0, 0);
    QStringList unread;
    for (const QString &file : m_caFiles) {
        // The call returns how many certificates it added, so a file that holds none counts as
        // unread just like one that fails to open. This alone does not refuse the chain.
        if (gnutls_x509_trust_list_add_trust_file(
                authorities, QFile::encodeName(file).constData(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0)
            <= 0)
            unread.append(file);
    }

    QVector<gnutls_x509_crt_t> certificates;
    bool parsed = true;
    for (const QByteArray &der : chain) {
        gnutls_x509_crt_t certificate = nullptr;
        if (gnutls_x509_crt_init(&certificate) < 0) {
            parsed = false;
            break;
        }
        // Appended before the import, so that the loop below also frees a certificate whose import
        // fails.
        certificates.append(certificate);
        const gnutls_datum_t data { reinterpret_cast<unsigned char *>(const_cast<char *>(der.constData())),
            unsigned(der.size()) };
        if (gnutls_x509_crt_import(certificate, &data, GNUTLS_X509_FMT_DER) < 0) {
            parsed = false;
            break;
        }
    }
    unsigned int status = 0;
    if (parsed) {
        // The host name (or address) and the purpose of a TLS server.
        const QByteArray name = host.toUtf8();
        // A size of 0 tells GnuTLS that the data ends with a null byte. The entries only point
        // into name, which has to live until the verification returns.
        gnutls_typed_vdata_st checks[] = {
            { GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char *>(const_cast<char *>(name.constData())),
                0 },
            { GNUTLS_DT_KEY_PURPOSE_OID,
                reinterpret_cast<unsigned char *>(const_cast<char *>(GNUTLS_KP_TLS_WWW_SERVER)), 0 },
        };
        // A negative result means that no verdict was reached, and status may still be 0 then.
        // Setting a bit keeps that from passing as success.
        if (gnutls_x509_trust_list_verify_crt2(authorities, certificates.data(),
                unsigned(certificates.size()), checks, 2, 0, &status, nullptr)
            < 0)
            status |= GNUTLS_CERT_INVALID;
    }
    for (gnutls_x509_crt_t certificate : certificates)
        gnutls_x509_crt_deinit(certificate);
    // The 1 also frees the authorities loaded into the list; the server's certificates are not
    // part of it and are freed separately above.
    gnutls_x509_trust_list_deinit(authorities, 1);

    if (!parsed)
        return QObject::tr("The server sent a certificate that could not be read");
    if (status == 0)
        return QString();
    // Files that could not be read are named only here, after the verdict, since a missing
    // authority may be why the signer was not found.
    QStringList found = problems(status, host);
    for (const QString &file : unread)
        found.append(QObject::tr("No certificate could be read from the file %1").arg(file));
    return found.join(QStringLiteral("; "));
}
