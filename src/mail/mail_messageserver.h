#ifndef ORVI_MAIL_MAIL_MESSAGESERVER_H
#define ORVI_MAIL_MAIL_MESSAGESERVER_H

#include <QObject>
#include <QProcess>
#include <QStringList>

// Makes sure a message server serves the program: starts one (setting
// "mail/messageserver"; empty: "orvi-messageserver" beside the program, in
// the build tree's "mailclient" folder below it, or on the PATH)
// unless one already serves the mail store, and shuts down only the one it
// started. A server that ended is started again when the next request
// finds none.
class MAIL_messageserver : public QObject
{
    Q_OBJECT
public:
    explicit MAIL_messageserver(QObject *parent = nullptr);
    ~MAIL_messageserver() override;

    bool isMessageServerRunning();
    bool startMessageServer();
    // The started process; null when none was started here.
    QProcess *process() const { return m_process; }
    // The first of serverCandidates() that can be run; the first of them
    // when none can.
    static QString serverProgram();
    // The places a server program is looked for, in order.
    static QStringList serverCandidates();

private slots:
    void slotError(QProcess::ProcessError error);
    void slotServerWanted();

private:
    // Starts the server process without waiting for it.
    void launch();

    QProcess *m_process = nullptr;
};

#endif
