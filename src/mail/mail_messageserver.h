#ifndef ORVI_MAIL_MAIL_MESSAGESERVER_H
#define ORVI_MAIL_MAIL_MESSAGESERVER_H

#include <QObject>
#include <QProcess>

// Makes sure a message server serves the program: starts one (setting
// "mail/messageserver", empty: "orvi-messageserver" beside the program)
// unless one already serves the mail store, and shuts down only the one it
// started.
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
    static QString serverProgram();

private slots:
    void slotError(QProcess::ProcessError error);

private:
    QProcess *m_process = nullptr;
};

#endif
