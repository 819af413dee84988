#ifndef ORVI_WIDGETS_WEBSOCKETBLOCK_H
#define ORVI_WIDGETS_WEBSOCKETBLOCK_H

#include <QObject>

// Keeps the web pages of the process from opening WebSockets.
//
// QtWebKit opens a page's WebSocket on a socket of its own, past the page's
// network access manager, and has no setting that switches WebSockets off.
// install() refuses them in the network layer instead: the socket that the
// engine makes for a socket stream gets a proxy that cannot tunnel, so Qt
// fails its connectToHost() with UnsupportedSocketOperationError before any
// connection is opened, and the page sees its WebSocket close. (An
// application proxy would not do: Qt asks none for a loopback address.)
//
// The engine does not say which page a socket stream serves, so from the
// first install() on this holds for every web page of the process. Report
// pages and the mail viewer install it; no page of the program needs
// WebSockets.
class WebSocketBlock : public QObject
{
    Q_OBJECT
public:
    // Idempotent; needs the application object.
    static void install();
    // Socket streams refused in this process so far.
    static int refused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

#endif
