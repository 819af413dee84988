#ifndef ORVI_APP_ABOUT_H
#define ORVI_APP_ABOUT_H

#include <QDialog>
#include <QProcess>
#include <QStringList>

namespace Ui {
class ABOUT;
}

// The about box: product and version, remote help, and the licence.
//
// Remote help runs the remote-support program of "remote/program" (a path;
// none by default, and then Start and Stop stay disabled): "Start" asks the
// user whether to let the chosen support server (host:port, offered from
// "remote/servers") in, then runs the program with "-run" and, once that
// has started, with "-connect host:port"; "Stop" runs it with "-kill". The
// program is never run through a shell, and nothing waits for it. The
// processes go with the dialog.
class ABOUT : public QDialog
{
    Q_OBJECT
public:
    explicit ABOUT(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ABOUT() override;

private slots:
    void slotRemoteStart();
    void slotRemoteStop();
    void slotError(QProcess::ProcessError error);

private:
    QProcess *startProgram(const QStringList &arguments);

    Ui::ABOUT *ui;
    QString m_program;
};

#endif
