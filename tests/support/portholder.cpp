/*
 * Runs a small Python HTTP server as a child process that occupies a port, and learns what it does
 * from its standard output. start() and startWaiting() both go through launch(), then block in
 * readUntil() until the script prints its progress word. What follows that word stays in m_log,
 * from which requests() and receivedAuthorization() build their answers. Two free functions hand
 * out loopback ports without any child process.
 */
#include "portholder.h"

#include <QFile>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Answers as portholder.h tells and logs every request; says "listening"
// once it does. Arguments: port, address ("127.0.0.1", "::" or "::v6only"),
// behaviour ("refuse", "close" or "letgo"), "wait" to try bind() until the
// port is free.
const char kListener[] = R"(
import http.server, socket, sys, threading, time
port, address, behaviour, waiting = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4] == "wait"
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0" if behaviour == "refuse" else "HTTP/1.1"
    served = 0
    def answer(self):
        sys.stdout.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Authorization", "-")))
        sys.stdout.flush()
        self.served += 1
        if behaviour != "refuse" and self.served == 2:
            if behaviour == "letgo":
                server.shutdown()
                server.server_close()
                while True:
                    try:
                        socket.create_connection(("127.0.0.1", port), 1).close()
                        break
                    except OSError:
                        time.sleep(0.001)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if behaviour == "refuse":
            status, body = 401, b'{"error":"unauthorized","reason":"Authentication required."}\n'
        else:
            status, body = 200, b'{"_id":"doc","_rev":"1-a"}\n'
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = do_COPY = answer
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET if address == "127.0.0.1" else socket.AF_INET6
    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, int(address == "::v6only"))
        while True:
            try:
                return super().server_bind()
            except OSError:
                if not waiting:
                    raise
                time.sleep(0.001)
if waiting:
    print("waiting", flush=True)
server = Server((address.replace("v6only", ""), port), Handler)
print("listening", flush=True)
server.serve_forever(poll_interval=0.05)
threading.Event().wait()
)";

} // namespace

// Without a port number the system chooses one; the server's destructor releases it on return.
int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

int closedPort()
{
    // Bound with port 0, so the system picks one and getsockname() reads it back. As listen() is
    // not called, connections are refused. SOCK_CLOEXEC keeps programs started by the test from
    // inheriting the socket and holding the port after the test has ended.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (held < 0 || ::bind(held, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::getsockname(held, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("no loopback port can be held closed");
    // The socket stays open until the process ends.
    return ntohs(address.sin_port);
}

PortHolder::PortHolder(Account account, Address address, Behaviour behaviour)
    : m_account(account), m_address(address), m_behaviour(behaviour)
{
}

PortHolder::~PortHolder()
{
    // Waiting after the kill reaps the child, so its port is free again for whatever the test
    // starts next.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool PortHolder::start(int port)
{
    // When launch() fails, readUntil() is skipped and failure() keeps the reason that launch()
    // gave.
    return launch(port > 0 ? port : freePort(), false) && readUntil("listening\n");
}

bool PortHolder::startWaiting(int port)
{
    // Returns before the port is taken. The later "listening" line therefore ends up in m_log,
    // where requests() drops it.
    return launch(port, true) && readUntil("waiting\n");
}

bool PortHolder::launch(int port, bool waiting)
{
    m_port = port;
    // The system's interpreter: one of root's own home is not open to another account.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    // Indexed by the enum values, so both arrays must keep the order of Address and Behaviour in
    // the header: Ipv6Only is 2 and gives "::v6only", LetGo is 2 and gives "letgo".
    const char *const addresses[] = { "127.0.0.1", "::", "::v6only" };
    const char *const behaviours[] = { "refuse", "close", "letgo" };
    // With -c, Python sets sys.argv[0] to "-c", so the port is argv[1] and the wait flag argv[4],
    // as the script reads them.
    QStringList arguments { QStringLiteral("-c"), QString::fromLatin1(kListener), QString::number(m_port),
        QLatin1String(addresses[int(m_address)]), QLatin1String(behaviours[int(m_behaviour)]),
        waiting ? QStringLiteral("wait") : QStringLiteral("now") };
    QString program = python;
    if (m_account == Account::Other) {
        if (::geteuid() != 0) {
            m_failure = QStringLiteral("a listener of another account needs the tests to run as root");
            return false;
        }
        arguments.prepend(python);
        // The order matters: setpriv's options come first, then the interpreter and its arguments.
        // setpriv replaces itself with the program it runs, so pid() and kill() reach the listener
        // itself. Clearing the groups drops root's supplementary ones, which a change of the two
        // ids alone would leave.
        arguments = QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups") }
            + arguments;
        program = QStringLiteral("setpriv");
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(20000)) {
        m_failure = program + QStringLiteral(" did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

bool PortHolder::readUntil(const QByteArray &line)
{
    // The buffer is searched before waiting, since the line may have come with an earlier read.
    // The 20 seconds apply to each wait for new output, not to the whole loop. A child that ends
    // early, say because its bind failed, also makes the wait fail.
    while (!m_log.contains(line)) {
        if (!m_process.waitForReadyRead(20000)) {
            m_failure = QStringLiteral("the listener did not listen on port %1").arg(m_port);
            return false;
        }
        m_log += m_process.readAllStandardOutput();
    }
    // Removes everything up to and including the line but keeps the rest: "listening\nGET / -\n"
    // leaves "GET / -\n".
    m_log.remove(0, m_log.indexOf(line) + line.size());
    return true;
}

QByteArrayList PortHolder::requests()
{
    // Each line is written before the answer goes out: it is in the pipe
    // once the request has ended.
    while (m_process.waitForReadyRead(50))
        m_log += m_process.readAllStandardOutput();
    // waitForReadyRead() reports just new data, so this last read collects what Qt had already
    // buffered. m_log is not emptied, so a later call returns the earlier requests again.
    m_log += m_process.readAllStandardOutput();
    QByteArrayList lines = m_log.split('\n');
    // Splitting at the final newline leaves an empty piece: "a\nb\n" gives "a", "b" and "".
    lines.removeAll(QByteArray());
    // One that waited for the port says when it got it.
    lines.removeAll(QByteArrayLiteral("listening"));
    return lines;
}

bool PortHolder::receivedAuthorization()
{
    for (const QByteArray &line : requests()) {
        // The script writes "-" in place of a missing header, so "GET /db -" came without a login
        // and "GET /db Basic eA==" with one.
        if (!line.endsWith(" -"))
            return true;
    }
    return false;
}

} // namespace TestSupport
