#ifndef ORVI_APP_NEWVERSIONCHECK_H
#define ORVI_APP_NEWVERSIONCHECK_H

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QVariantMap>

class REQUEST;

// Asks the update server once, in the background, which version is current
// and, when it is newer than this one, tells the user through the message
// window. Made by each main window after its start; the object deletes
// itself two minutes later, dropping an answer that has not come by then.
//
// The query goes only to an https endpoint named by "general/update-url"
// (empty: none), and only while "general/check-new-version" is on. The
// server's certificate is always verified.
class NEWVERSIONCHECK : public QObject
{
    Q_OBJECT
public:
    // authorities: the certificate authorities the update server's
    // certificate must come from; empty: the system's.
    explicit NEWVERSIONCHECK(QObject *parent, const QList<QSslCertificate> &authorities = {});
    ~NEWVERSIONCHECK() override;

    // True when version (major.minor.patch) is newer than the running one;
    // the parts are compared in order.
    static bool isNewer(const QString &version);
    // "general/check-new-version".
    static bool checkEnabled();
    // The notice, with the texts of the server shown as plain text and the
    // link only when it is an https address.
    static void showNotice(const QString &version, const QString &link, const QString &whatsnew);

    // The version of this program.
    static QString runningVersion();

private slots:
    void slotDataReceived(QVariantMap answer);

private:
    REQUEST *m_request = nullptr;
};

#endif
