#include "widgets/websocketblock.h"

#include <QAbstractSocket>
#include <QAtomicInt>
#include <QChildEvent>
#include <QCoreApplication>
#include <QNetworkProxy>
#include <QPointer>

namespace {

QAtomicInt s_refusedStreams;

// The engine's object that owns the socket of one WebSocket connection
// (QtWebKit 5.212, WebCore/platform/network/qt).
const char kSocketStreamClass[] = "WebCore::SocketStreamHandlePrivate";
const char kRefusedProperty[] = "_orvi_websocket_refused";

// Refuses the socket while QtWebKit still constructs it: right after the
// constructor the engine calls connectToHost(), with no event in between,
// so this is the one moment to reach it. setProxy() writes only into the
// socket's private object, which QTcpSocket and QSslSocket complete before
// their QObject part is built; but it is called before the QAbstractSocket
// part exists, which the sanitizer's vptr check reports, hence its
// exemption here.
__attribute__((no_sanitize("vptr"))) void refuseSocket(QObject *socket)
{
    // A caching proxy has no tunnelling capability: no TCP socket can use
    // it, and Qt gives up before it connects.
    static_cast<QAbstractSocket *>(socket)->setProxy(
        QNetworkProxy(QNetworkProxy::HttpCachingProxy, QStringLiteral("0.0.0.0"), 1));
}

} // namespace

void WebSocketBlock::install()
{
    static QPointer<WebSocketBlock> block;
    QCoreApplication *app = QCoreApplication::instance();
    if (block || !app)
        return;
    block = new WebSocketBlock(app);
    app->installEventFilter(block);
}

int WebSocketBlock::refused()
{
    return s_refusedStreams.loadRelaxed();
}

// Every object of the program passes here, QtWebKit's own too; that library
// is built without run-time type information, which the sanitizer's vptr
// check needs to tell a QObject, so the check is off here as well.
__attribute__((no_sanitize("vptr"))) bool WebSocketBlock::eventFilter(QObject *watched, QEvent *event)
{
    // ChildAdded reaches the stream's object from the constructor of the
    // socket it makes, its first child.
    if (event->type() == QEvent::ChildAdded
        && qstrcmp(watched->metaObject()->className(), kSocketStreamClass) == 0
        && !watched->property(kRefusedProperty).toBool()) {
        watched->setProperty(kRefusedProperty, true);
        refuseSocket(static_cast<QChildEvent *>(event)->child());
        s_refusedStreams.ref();
    }
    return false;
}
