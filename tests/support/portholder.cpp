#include "portholder.h"

#include <QFile>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Answers every request as CouchDB answers one without a login and logs
// it; says "listening" once it does.
const char kListener[] = R"(
import http.server, socket, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        sys.stdout.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Authorization", "-")))
        sys.stdout.flush()
        body = b'{"error":"unauthorized","reason":"Authentication required."}\n'
        self.send_response(401)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = do_COPY = answer
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6 if sys.argv[2] == "::" else socket.AF_INET
    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()
server = Server((sys.argv[2], int(sys.argv[1])), Handler)
print("listening", flush=True)
server.serve_forever()
)";

} // namespace

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

int closedPort()
{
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

PortHolder::PortHolder(Account account, Address address) : m_account(account), m_address(address) { }

PortHolder::~PortHolder()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool PortHolder::start(int port)
{
    m_port = port > 0 ? port : freePort();
    // The system's interpreter: one of root's own home is not open to another account.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    QStringList arguments { QStringLiteral("-c"), QString::fromLatin1(kListener), QString::number(m_port),
        m_address == Address::Any ? QStringLiteral("::") : QStringLiteral("127.0.0.1") };
    QString program = python;
    if (m_account == Account::Other) {
        if (::geteuid() != 0) {
            m_failure = QStringLiteral("a listener of another account needs the tests to run as root");
            return false;
        }
        arguments.prepend(python);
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
    while (!m_log.contains("listening\n")) {
        if (!m_process.waitForReadyRead(20000)) {
            m_failure = QStringLiteral("the listener did not listen on port %1").arg(m_port);
            return false;
        }
        m_log += m_process.readAllStandardOutput();
    }
    m_log.remove(0, m_log.indexOf("listening\n") + 10);
    return true;
}

QByteArrayList PortHolder::requests()
{
    // Each line is written before the answer goes out: it is in the pipe
    // once the request has ended.
    while (m_process.waitForReadyRead(50))
        m_log += m_process.readAllStandardOutput();
    m_log += m_process.readAllStandardOutput();
    QByteArrayList lines = m_log.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

bool PortHolder::receivedAuthorization()
{
    for (const QByteArray &line : requests()) {
        if (!line.endsWith(" -"))
            return true;
    }
    return false;
}

} // namespace TestSupport
