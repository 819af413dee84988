#ifndef ORVI_APP_COUCHDBINFO_H
#define ORVI_APP_COUCHDBINFO_H

#include <QDialog>
#include <QString>
#include <QThread>

class QEventLoop;
class REQUEST;

namespace Ui {
class COUCHDBINFO;
}

class COUCHDBINFO_thread;

// "Information about this computer": the address under which this computer
// reaches the outside world and the address the working database's server
// listens on, with "Set Local" (loopback only) and "Set All" (every
// address, asked first). The run command's local server listens on
// 127.0.0.1 alone, whatever its configuration says: for it both stay off
// and the dialog says so. The values are read in a thread of the dialog's
// own and arrive one by one. Several dialogs may be open at once.
//
// The server's configuration is read and changed with the server
// administrator's login of the working database; CouchDB 2 and later keep
// the listener under "_node/_local/_config/chttpd", CouchDB 1 and its
// work-alikes under "_config/httpd".
class COUCHDBINFO : public QDialog
{
    Q_OBJECT
public:
    explicit COUCHDBINFO(QWidget *parent = nullptr);
    ~COUCHDBINFO() override;

    COUCHDBINFO_thread *reader() const { return m_reader; }

private slots:
    void slotClose();
    void slotBindLocal();
    void slotBindAll();
    void slotAddress(QString kind, QString value);

private:
    void rebind(const QString &address);
    bool serverHasNoAdministrator() const;

    Ui::COUCHDBINFO *ui;
    COUCHDBINFO_thread *m_reader = nullptr;
    bool m_ipv6 = false;
};

// The reader of COUCHDBINFO: lives in its own thread and probes when asked
// through sigZjisti() (queued, from any thread). Each probe reports, through
// address():
//  - "ipv4": the local address of a TCP connection to the resolver of
//    "general/ip-probe" (host:port; nothing is sent), or "Unknown" when none
//    is made within 30 s;
//  - "config": the configuration section that holds the listener;
//  - "bind": the server's bind address, empty when it cannot be read;
//  - "fixed", in place of those two, when the working database's server is
//    the run command's local server (LOCAL_SERVER::isOwnServer()): the
//    address it listens on whatever its configuration says, "127.0.0.1".
//
// retire() ends it without waiting: a running probe is cut short, the
// thread quits and the object deletes itself in the application's thread.
class COUCHDBINFO_thread : public QThread
{
    Q_OBJECT
public:
    COUCHDBINFO_thread();
    ~COUCHDBINFO_thread() override;

    void retire();

signals:
    void sigZjisti();
    void address(QString ipv4_or_ipv6, QString ip_address);
    void sigRetire();

private slots:
    void slotZjisti();
    void slotRetire();

private:
    QString probeAddress();
    QVariantMap readConfig(const QByteArray &path);
    void finish();

    // Touched only in the reader's own thread.
    bool m_probing = false;
    bool m_retired = false;
    QEventLoop *m_waiting = nullptr;
    REQUEST *m_request = nullptr;
};

#endif
