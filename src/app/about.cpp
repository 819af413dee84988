/*
 * Fills the about dialog and runs an external remote-support program on its behalf. The
 * constructor loads the texts, the offered servers and the program's path, and that path decides
 * whether the two buttons work. A start goes through parseServer() and a question to the user
 * before it reaches startProgram(), which the stop shares. Each run is a QProcess of its own that
 * reports its failures to slotError(), and the second run of a start hangs on the started signal
 * of the first.
 */
#include "app/about.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/processerror.h"
#include "ui_about.h"
#include "widgets/dialoganswerer.h"

#include <QFile>
#include <QIcon>
#include <QRegularExpression>

namespace {

// Writes *host and *port only on success; on false both keep the caller's values. "[::1]:5500"
// gives the host "[::1]", brackets kept, and the port 5500; "-x:5500" fails, because a name must
// begin with a letter or a digit.
bool parseServer(const QString &text, QString *host, int *port)
{
    // host:port with a port of 1 to 65535, the host a name, an IPv4 address
    // or a bracketed IPv6 address: nothing that the program could take for
    // an option of its own.
    static const QRegularExpression form(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?):([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    // Five digits always fit an int. The range check is still needed for texts the pattern lets
    // through, such as "0" or "70000".
    const int number = match.captured(2).toInt();
    if (number < 1 || number > 65535)
        return false;
    *host = match.captured(1);
    *port = number;
    return true;
}

} // namespace

ABOUT::ABOUT(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags), ui(new Ui::ABOUT)
{
    ui->setupUi(this);
    ui->f_label->setText(
        tr("<h1>Orvi</h1>\n<h3>Distributed CRM system</h3>\n<p>Version %1<br>\n"
           "<a href=\"https://orvi.org/\">orvi.org</a></p>\n"
           "<p>The Orvi developers<br>\n<a href=\"mailto:info@orvi.org\">info@orvi.org</a><br>\n"
           "<a href=\"https://orvi.org/\">https://orvi.org/</a></p>")
            .arg(QStringLiteral(ORVI_VERSION)));

    QFile license(QStringLiteral(":/license.html"));
    // If the resource cannot be opened, the field stays as the form made it.
    if (license.open(QIODevice::ReadOnly | QIODevice::Text))
        ui->f_license->setHtml(QString::fromUtf8(license.readAll()));

    setWindowIcon(QIcon(QStringLiteral(":/orvi-logo-help.svg")));

    MSettings *settings = MSettings::instance();
    // The entries are offered without a check of their form; parseServer() judges the chosen text
    // when Start is pressed.
    const QStringList servers = settings->value(QStringLiteral("remote/servers")).toStringList();
    for (const QString &server : servers) {
        if (!server.trimmed().isEmpty())
            ui->f_remote_help->addItem(server.trimmed());
    }

    connect(ui->f_start, &QPushButton::clicked, this, &ABOUT::slotRemoteStart);
    connect(ui->f_stop, &QPushButton::clicked, this, &ABOUT::slotRemoteStop);

    // Read once per dialog: a changed setting counts from the next one on. A path of nothing but
    // spaces becomes empty and counts as none.
    m_program = settings->value(QStringLiteral("remote/program")).toString().trimmed();
    ui->f_start->setEnabled(!m_program.isEmpty());
    ui->f_stop->setEnabled(!m_program.isEmpty());
}

ABOUT::~ABOUT()
{
    delete ui;
}

QProcess *ABOUT::startProgram(const QStringList &arguments)
{
    // The dialog is the parent, and a QProcess destroyed while its program still runs kills that
    // program.
    auto *process = new QProcess(this);
    connect(process, &QProcess::errorOccurred, this, &ABOUT::slotError);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
        &QObject::deleteLater);
    process->setProgram(m_program);
    // The arguments stay a list, so one that contains spaces needs no quoting.
    process->setArguments(arguments);
    // Its output is never read: it must not fill a pipe and stall.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    return process;
}

void ABOUT::slotRemoteStart()
{
    if (m_program.isEmpty())
        return;
    QString host;
    int port = 0;
    if (!parseServer(ui->f_remote_help->currentText(), &host, &port)) {
        MESSAGE::show(MESSAGE::plain(tr("Remote help"),
            tr("Please, enter the remote help server as a host and a port, for "
               "example support.example.org:5500.")));
        return;
    }
    // The question names the parsed host and port, the same values that form the target below, so
    // the user agrees to exactly what is connected to.
    if (!DialogAnswerer::question(this, tr("Remote help"),
            tr("The technical support at %1, port %2, will see and control this computer "
               "until you press \"Stop\".\n\nDo you want to connect to it?")
                .arg(host)
                .arg(port))) {
        return;
    }
    // Rebuilt from the parsed parts, which normalizes the input: "host:05500" becomes "host:5500".
    const QString target = host + QLatin1Char(':') + QString::number(port);
    QProcess *server = startProgram({ QStringLiteral("-run") });
    // The target is captured by value because the local is gone when the signal arrives. If the
    // first run fails to start, the second never happens.
    connect(server, &QProcess::started, this, [this, target] {
        startProgram({ QStringLiteral("-connect"), target });
    });
}

// Stopping is one more run of the program, as the dialog keeps no pointer to the processes it
// started.
void ABOUT::slotRemoteStop()
{
    if (m_program.isEmpty())
        return;
    startProgram({ QStringLiteral("-kill") });
}

void ABOUT::slotError(QProcess::ProcessError error)
{
    // A process that never started sends no finished().
    if (error == QProcess::FailedToStart) {
        // sender() is the failed process only because this slot is called through its signal.
        // After a crash finished() does follow, and the connection made in startProgram() deletes
        // the process.
        if (auto *process = qobject_cast<QProcess *>(sender()))
            process->deleteLater();
    }
    QString detail;
    switch (error) {
    case QProcess::FailedToStart:
        detail = tr("The remote-support program failed to start. The binary\n\n%1\n\nis missing or you have "
                    "insufficient permissions to invoke the program.")
                     .arg(m_program);
        break;
    case QProcess::Crashed:
        detail
            = tr("The remote-support program failed to start. The process crashed some time after starting "
                 "successfully.");
        break;
    case QProcess::Timedout:
    case QProcess::ReadError:
    case QProcess::WriteError:
    case QProcess::UnknownError:
        detail = processErrorText(error);
        break;
    }
    MESSAGE::show(MESSAGE::plain(tr("The remote-support program failed to start"),
        tr("The remote-support program failed to start:\n\n%1").arg(detail)));
}
