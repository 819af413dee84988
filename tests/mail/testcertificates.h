#ifndef ORVI_TESTS_TESTCERTIFICATES_H
#define ORVI_TESTS_TESTCERTIFICATES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTemporaryDir;

// Certificates made by openssl for a test, in a folder of their own: each
// one is <name>.crt with its key <name>.key, signed by another one of the
// folder or by itself.
class TestCertificates
{
public:
    struct Options
    {
        QString subjectAltName; // "IP:127.0.0.1", "DNS:mail.example.org"
        QString issuer; // a name made before; empty: signed by itself
        bool authority = false; // CA:TRUE with keyCertSign
        bool expired = false; // valid in January 2020 only
    };

    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // False (with the reason in error()) when openssl failed.
    bool make(const QString &name, const Options &options);
    QString error() const { return m_error; }

    QString certificate(const QString &name) const;
    QString key(const QString &name) const;
    // A file of the certificates of names one after the other, as a server
    // presents its chain.
    QString chain(const QStringList &names) const;
    // The SHA-256 digest of a certificate's DER form.
    QByteArray fingerprint(const QString &name) const;

private:
    bool run(const QStringList &arguments);

    QTemporaryDir *m_dir;
    QString m_error;
};

#endif
