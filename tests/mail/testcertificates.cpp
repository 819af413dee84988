/*
 * Runs the openssl command line tool as a small certificate authority inside a temporary folder.
 * The constructor lays out the files that "openssl ca" works with, and make() then adds a key, a
 * request and a signed certificate under a given name. Names are the only link between the calls:
 * an issuer has to be made before the certificates it signs, and chain() and fingerprint() read
 * files that make() has written.
 */
#include "testcertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

TestCertificates::TestCertificates()
    : m_dir(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orvi-certs-XXXXXX")))
{
    // The bookkeeping that "openssl ca" needs to sign with chosen dates.
    const QString dir = m_dir->path();
    QDir().mkpath(dir + QStringLiteral("/issued"));
    // "openssl ca" wants its database file to exist, even if empty; opening it for writing creates
    // it.
    QFile(dir + QStringLiteral("/index.txt")).open(QIODevice::WriteOnly);
    QFile serial(dir + QStringLiteral("/serial"));
    serial.open(QIODevice::WriteOnly);
    // The serial is hexadecimal, and openssl counts it up with each certificate it signs.
    serial.write("1000\n");
    serial.close();
    QFile config(dir + QStringLiteral("/ca.cnf"));
    config.open(QIODevice::WriteOnly);
    // arg() fills in all three %1 at once. The policy asks for a common name only, which is all
    // that the requests of make() carry, and unique_subject = no allows the same name to be signed
    // again.
    config.write(QStringLiteral("[ca]\ndefault_ca = signer\n[signer]\ndatabase = %1/index.txt\n"
                                "new_certs_dir = %1/issued\nserial = %1/serial\ndefault_md = sha256\n"
                                "policy = anything\nunique_subject = no\nemail_in_dn = no\n"
                                "[anything]\ncommonName = supplied\n")
                     .arg(dir)
                     .toUtf8());
}

TestCertificates::~TestCertificates()
{
    // Deleting the QTemporaryDir also removes the folder with all keys and certificates.
    delete m_dir;
}

bool TestCertificates::run(const QStringList &arguments)
{
    QProcess p;
    // make() passes the request as a bare file name, which resolves only from this folder.
    p.setWorkingDirectory(m_dir->path());
    // openssl explains its failures on standard error, so the channels are merged to get that into
    // m_error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    m_error = QStringLiteral("openssl %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(p.readAll()));
    return false;
}

bool TestCertificates::make(const QString &name, const Options &options)
{
    QStringList extensions;
    if (options.authority)
        extensions << QStringLiteral("basicConstraints = critical,CA:TRUE")
                   << QStringLiteral("keyUsage = critical,keyCertSign,cRLSign");
    else
        extensions << QStringLiteral("basicConstraints = CA:FALSE")
                   << QStringLiteral("keyUsage = critical,digitalSignature,keyEncipherment");
    if (!options.subjectAltName.isEmpty())
        extensions << QStringLiteral("subjectAltName = ") + options.subjectAltName;
    const QString extFile = m_dir->filePath(name + QStringLiteral(".ext"));
    QFile ext(extFile);
    ext.open(QIODevice::WriteOnly);
    ext.write(extensions.join('\n').toUtf8() + '\n');
    ext.close();

    QStringList sign { QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
        QStringLiteral("-config"), m_dir->filePath(QStringLiteral("ca.cnf")), QStringLiteral("-in"),
        name + QStringLiteral(".csr"), QStringLiteral("-out"), certificate(name), QStringLiteral("-extfile"),
        extFile };
    // Signed by itself, a certificate uses the key that the request step has just written;
    // otherwise both the certificate and the key of the issuer must already be in the folder.
    if (options.issuer.isEmpty())
        sign << QStringLiteral("-selfsign") << QStringLiteral("-keyfile") << key(name);
    else
        sign << QStringLiteral("-cert") << certificate(options.issuer) << QStringLiteral("-keyfile")
             << key(options.issuer);
    if (options.expired)
        sign << QStringLiteral("-startdate") << QStringLiteral("20200101000000Z")
             << QStringLiteral("-enddate") << QStringLiteral("20200201000000Z");
    else
        sign << QStringLiteral("-days") << QStringLiteral("30");
    // The request comes first because signing needs its .csr file, and && skips the signing if it
    // fails. -nodes leaves the key without a passphrase, so it can be loaded without asking for
    // one.
    return run({ QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
               QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
               QStringLiteral("-nodes"), QStringLiteral("-keyout"), key(name), QStringLiteral("-out"),
               name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name })
        && run(sign);
}

QString TestCertificates::certificate(const QString &name) const
{
    return m_dir->filePath(name + QStringLiteral(".crt"));
}

QString TestCertificates::key(const QString &name) const
{
    return m_dir->filePath(name + QStringLiteral(".key"));
}

// The order of names is kept: { "server", "ca" } gives server+ca.chain with the server's
// certificate first, the place where TLS expects it.
QString TestCertificates::chain(const QStringList &names) const
{
    const QString path = m_dir->filePath(names.join('+') + QStringLiteral(".chain"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    for (const QString &name : names) {
        QFile in(certificate(name));
        in.open(QIODevice::ReadOnly);
        out.write(in.readAll());
    }
    return path;
}

QByteArray TestCertificates::fingerprint(const QString &name) const
{
    // fromPath() gives an empty list for a file that is not there, and the fingerprint is then
    // empty.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificate(name));
    return certificates.isEmpty() ? QByteArray() : certificates.first().digest(QCryptographicHash::Sha256);
}
