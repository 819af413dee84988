/*
 * Shows and changes the address on which the database server listens, while the slow reads stay
 * out of the user interface's thread. The dialog emits sigZjisti() to its reader, slotZjisti()
 * answers with address() signals, and slotAddress() turns them into texts and button states. A
 * button leads to rebind(), which writes the setting and then asks the reader again, so that the
 * dialog shows what the server reports and not what was sent. The reader's state belongs to its
 * own thread, so its end takes a queued signal from retire() to slotRetire() and then finish().
 */
#include "app/couchdbinfo.h"

#include "app/logging.h"
#include "database/localserver.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/serverconfig.h"
#include "ui_couchdbinfo.h"
#include "widgets/dialoganswerer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QLayout>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Stands in only when the setting is absent. A setting that is present but empty is not replaced
// and ends as "Unknown".
const char *const kDefaultProbe = "1.1.1.1:53";
const int kProbeTimeout = 30000;

// The server administrator's login of the working database.
void useAdministrator(REQUEST *request)
{
    MSettings *settings = MSettings::instance();
    request->user = settings->value(QStringLiteral("db/srvadmuser")).toString();
    // Host, port, database and field name together say whose password is meant, so they come from
    // the same "db/" settings as the user.
    request->password = MSettings::readPassword(settings->value(QStringLiteral("db/hostname")).toString(),
        settings->value(QStringLiteral("db/port")).toInt(),
        settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("srvadmpassword"),
        settings->value(QStringLiteral("db/srvadmpassword")).toString());
    request->adminRequired = true;
}

} // namespace

COUCHDBINFO::COUCHDBINFO(QWidget *parent) : QDialog(parent), ui(new Ui::COUCHDBINFO)
{
    ui->setupUi(this);
    connect(ui->f_button_all, &QPushButton::clicked, this, &COUCHDBINFO::slotBindAll);
    connect(ui->f_button_local, &QPushButton::clicked, this, &COUCHDBINFO::slotBindLocal);
    connect(ui->f_button_close, &QPushButton::clicked, this, &COUCHDBINFO::slotClose);
    // Both buttons wait for an address: until one is reported, there is nothing to tell which
    // change makes sense.
    ui->f_button_local->setEnabled(false);
    ui->f_button_all->setEnabled(false);
    ui->f_note->hide();

    // The reader has no parent, since an object with one cannot be moved to another thread, and
    // since it may outlive the dialog.
    m_reader = new COUCHDBINFO_thread;
    // Connected before the first request, so that no answer is lost. The signal is emitted in the
    // reader's thread and the slot runs in the dialog's.
    connect(m_reader, &COUCHDBINFO_thread::address, this, &COUCHDBINFO::slotAddress);
    emit m_reader->sigZjisti();
}

COUCHDBINFO::~COUCHDBINFO()
{
    // The reader goes on its own: closing never waits for a probe.
    m_reader->disconnect(this);
    // Comes after the disconnect and is the last use of m_reader: from here on the reader may
    // delete itself at any moment.
    m_reader->retire();
    delete ui;
}

void COUCHDBINFO::slotClose()
{
    // Closing destroys the dialog instead of hiding it, so it must have been created with new.
    deleteLater();
}

void COUCHDBINFO::slotBindLocal()
{
    rebind(m_ipv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"));
}

void COUCHDBINFO::slotBindAll()
{
    QString text = tr("The database server will listen on all network addresses, so that other computers can "
                      "reach it.\n\nDo you want to continue?");
    // Asked at the moment of the click, so the warning follows the server's present state. If the
    // query gets no answer, the question appears without the warning.
    if (serverHasNoAdministrator()) {
        text = tr("Warning: the database server has no administrator. Anyone who reaches it over the network "
                  "can read, change and delete every database on it.\n\n")
            + text;
    }
    if (!DialogAnswerer::question(this, tr("Set All"), text))
        return;
    rebind(m_ipv6 ? QStringLiteral("::") : QStringLiteral("0.0.0.0"));
}

void COUCHDBINFO::rebind(const QString &address)
{
    REQUEST request;
    // The configuration is written with the server administrator's login, as it is read.
    useAdministrator(&request);
    // Every node of a cluster listens on its own.
    const SERVER_CONFIG::Result result = SERVER_CONFIG::write(request, QStringLiteral("httpd"),
        QStringLiteral("chttpd"), QStringLiteral("bind_address"), REQUEST::json(QVariant(address)));
    if (result.untold()) {
        // With no node listed the text speaks of one server, otherwise it counts, as in "1 of 3
        // nodes". Address and refusals go into one arg() call, so a "%1" inside the refusal text
        // is not taken for a marker.
        const QString text = result.nodes.isEmpty()
            ? tr("The database server did not take the address %1:\n\n%2").arg(address, result.refusalLines())
            : tr("%1 of %2 nodes of the database cluster did not take the address %3:\n\n%4")
                  .arg(result.refusals.size())
                  .arg(result.nodes.size())
                  .arg(address, result.refusalLines());
        MESSAGE::show(MESSAGE::plain(tr("Listening address not changed"), text));
    }
    // Both addresses again: the buttons follow the address now in force.
    emit m_reader->sigZjisti();
}

// A server in "admin party" takes anybody for its administrator.
bool COUCHDBINFO::serverHasNoAdministrator() const
{
    // The query must go out without a login: with the administrator's, the role "_admin" would
    // prove nothing. The database name is emptied because "_session" lies at the server's root.
    REQUEST request;
    request.dbname.clear();
    request.user.clear();
    request.password.clear();
    request.silent = true;
    request.checkUnauthorized = false;
    request.reportUnparsable = false;
    request.caching = false;
    const QVariantMap session = request.get(QByteArrayLiteral("_session"));
    // A missing key yields an empty map or list, so a failed or odd answer counts as false.
    return session.value(QStringLiteral("userCtx"))
        .toMap()
        .value(QStringLiteral("roles"))
        .toList()
        .contains(QStringLiteral("_admin"));
}

// Runs once per reported value. The kind "config" matches no branch here and changes nothing.
void COUCHDBINFO::slotAddress(QString kind, QString value)
{
    if (kind == QLatin1String("ipv4")) {
        ui->f_ipv4->setText(value);
    } else if (kind == QLatin1String("ipv6")) {
        ui->f_ipv6->setText(value);
        m_ipv6 = true;
    } else if (kind == QLatin1String("bind")) {
        ui->f_bind->setText(value);
        ui->f_button_local->setEnabled(value != QLatin1String("127.0.0.1") && value != QLatin1String("::1"));
        ui->f_button_all->setEnabled(value != QLatin1String("0.0.0.0") && value != QLatin1String("::"));
    } else if (kind == QLatin1String("fixed")) {
        ui->f_bind->setText(value);
        ui->f_button_local->setEnabled(false);
        ui->f_button_all->setEnabled(false);
        ui->f_note->setText(
            tr("The local database server of the run command listens on %1 only, whatever its "
               "configuration says: \"Set All\" cannot make it reachable from other computers. "
               "It still replicates with their servers when the replication starts here.")
                .arg(value));
        ui->f_note->show();
        // A wrapped text makes the window no taller by itself.
        layout()->activate();
        // The window only grows: one that is already taller keeps its height.
        resize(width(), qMax(height(), layout()->totalHeightForWidth(width())));
    }
}

COUCHDBINFO_thread::COUCHDBINFO_thread() : QThread(nullptr)
{
    start();
    // A QThread object lives in the thread that created it. Moved into itself, its slots run in
    // the new thread, whose default run() provides the event loop they need.
    moveToThread(this);
    // Queued explicitly, so that the slot runs from the reader's event loop whichever thread emits
    // the signal.
    connect(
        this, &COUCHDBINFO_thread::sigZjisti, this, &COUCHDBINFO_thread::slotZjisti, Qt::QueuedConnection);
    connect(
        this, &COUCHDBINFO_thread::sigRetire, this, &COUCHDBINFO_thread::slotRetire, Qt::QueuedConnection);
    // Received where the object lives when the thread ends: in the
    // application's thread, once retired.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

COUCHDBINFO_thread::~COUCHDBINFO_thread() = default;

void COUCHDBINFO_thread::retire()
{
    // Only posts the wish and returns; the caller must not use the object afterwards.
    emit sigRetire();
}

void COUCHDBINFO_thread::slotRetire()
{
    // May run inside the event loop of a waiting probe, whose locals are then still on the stack.
    // In that case it only ends the wait and leaves finish() to slotZjisti(); an idle reader
    // finishes here.
    m_retired = true;
    if (m_waiting)
        m_waiting->quit();
    if (m_request)
        m_request->abort();
    if (!m_probing)
        finish();
}

void COUCHDBINFO_thread::finish()
{
    // The move must come before quit(): the deletion is posted to the thread the object lives in,
    // and its own has no running event loop once it ends. The move is allowed because this code
    // runs in the object's current thread.
    QCoreApplication *app = QCoreApplication::instance();
    if (app)
        moveToThread(app->thread());
    quit();
}

void COUCHDBINFO_thread::slotZjisti()
{
    if (m_retired)
        return;
    // Tells slotRetire() that a probe is on the stack. Since each wait below can let a retirement
    // in, m_retired is tested again after it.
    m_probing = true;

    const QString ipv4 = probeAddress();
    if (!m_retired)
        emit address(QStringLiteral("ipv4"), ipv4);

    // The run command's server listens where its command line says, never
    // where its configuration does: nothing there to read or to change.
    MSettings *settings = MSettings::instance();
    if (!m_retired && settings->value(QStringLiteral("db/hostname")).toString() == QLatin1String("127.0.0.1")
        && LOCAL_SERVER::isOwnServer(settings->value(QStringLiteral("db/port")).toInt())) {
        emit address(QStringLiteral("fixed"), QStringLiteral("127.0.0.1"));
    } else if (!m_retired) {
        QString config = QStringLiteral("_config");
        QString section = QStringLiteral("httpd");
        QVariantMap answer = readConfig(config.toLatin1());
        // A refused login is not tried again under the other path, and an empty answer, as after a
        // network failure, holds no error and so causes no second read either.
        const QString error = answer.value(QStringLiteral("error")).toString();
        // A server without "_config" (CouchDB 2 and later) keeps it per node.
        if (!m_retired && !error.isEmpty() && error != QLatin1String("unauthorized")
            && error != QLatin1String("forbidden")) {
            config = QStringLiteral("_node/_local/_config");
            section = QStringLiteral("chttpd");
            answer = readConfig(config.toLatin1());
        }
        if (!m_retired) {
            emit address(QStringLiteral("config"), config + QLatin1Char('/') + section);
            emit address(QStringLiteral("bind"),
                answer.value(section).toMap().value(QStringLiteral("bind_address")).toString());
        }
    }

    // Both slots run in this thread, so nothing can slip between the flag and the test: a
    // retirement during the probe is finished here, a later one by slotRetire().
    m_probing = false;
    if (m_retired)
        finish();
}

QString COUCHDBINFO_thread::probeAddress()
{
    const QString unknown = tr("Unknown");
    const QString probe = MSettings::instance()
                              ->value(QStringLiteral("general/ip-probe"), QLatin1String(kDefaultProbe))
                              .toString()
                              .trimmed();
    // The last colon separates the port, so "[::1]:53" gives the host "::1", its brackets removed,
    // and the port 53.
    const int colon = probe.lastIndexOf(QLatin1Char(':'));
    QString host = probe.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool numeric = false;
    const int port = probe.mid(colon + 1).toInt(&numeric);
    // The test of the colon also catches its absence: left(-1) returns the whole text, so a bare
    // "53" would otherwise pass as host "53" with port 53.
    if (colon <= 0 || host.isEmpty() || !numeric || port < 1 || port > 65535) {
        qCDebug(lcApp) << "no usable address to probe" << probe;
        return unknown;
    }

    // Nothing is sent: the connection only shows which local address the
    // system picks for the outside world.
    QTcpSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Timeout, success and error all just end the loop; the state of the socket afterwards tells
    // which it was.
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    socket.connectToHost(host, quint16(port));
    timer.start(kProbeTimeout);
    m_waiting = &loop;
    // An attempt already decided must not enter the loop: its signal has passed, and quit() does
    // nothing to a loop not yet running, so the wait would last until the timeout.
    if (!m_retired && socket.state() != QAbstractSocket::ConnectedState
        && socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    // Cleared as soon as the wait ends, because the loop is a local and slotRetire() must not
    // reach it later.
    m_waiting = nullptr;
    if (socket.state() != QAbstractSocket::ConnectedState)
        return unknown;
    return socket.localAddress().toString();
}

QVariantMap COUCHDBINFO_thread::readConfig(const QByteArray &path)
{
    REQUEST request;
    // The request lives on this stack: a retirement cuts its wait short
    // instead of deleting it.
    disconnect(&request, &REQUEST::sigAbort, &request, &QObject::deleteLater);
    if (m_retired)
        return QVariantMap();
    useAdministrator(&request);
    // The configuration lies at the server's root, not in a database. Caching is off so that a
    // read after rebind() sees the new address.
    request.dbname.clear();
    request.silent = true;
    request.caching = false;
    // Set only while get() runs, so that slotRetire() never aborts a request that has left the
    // stack.
    m_request = &request;
    const QVariantMap answer = request.get(path);
    m_request = nullptr;
    return answer;
}
