/*
 * Drives the about box through its child widgets, found by object name, and checks what it shows
 * and how its remote help runs an external program. A small shell script takes that program's
 * place and logs its arguments, so the cases compare whole command lines. init() resets the state,
 * starts the scripted dialog answers and stores two server addresses; a case that needs the
 * program stores its path under "remote/program" before it creates the dialog. Questions are
 * answered from a queue filled before the click, while program runs end later and are polled for.
 */
#include "app/about.h"
#include "database/message.h"
#include "database/msettings.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using TestSupport::MessageLog;

namespace {

// A stand-in for the remote-support program, in a folder whose name has a
// blank: each run appends its arguments as one line to the log.
class StubProgram
{
public:
    // The text in extra is shell code placed after the logging line, so a run is logged before
    // extra can end it.
    explicit StubProgram(const QByteArray &extra = QByteArray())
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("remote help"));
        // Both the folder and the file name hold a blank: a command line split at blanks would not
        // find the program.
        m_path = m_dir.filePath(QStringLiteral("remote help/support program"));
        m_log = m_dir.filePath(QStringLiteral("runs.log"));
        QFile script(m_path);
        script.open(QIODevice::WriteOnly);
        // "$*" joins the arguments with blanks, so the two arguments "-connect" and "host:5500"
        // give the line "-connect host:5500". Appending keeps the lines of runs that overlap.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + m_log.toUtf8() + "'\n" + extra);
        // The script must be closed before it is run: this flushes it, and Linux refuses to
        // execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_path; }
    QStringList runs() const
    {
        QFile log(m_log);
        // The first run creates the log, so a log that cannot be opened counts as no runs.
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Programs started by one click may write in either order; sorting makes the result
        // comparable.
        lines.sort();
        return lines;
    }

private:
    // The folder goes with this object, so a StubProgram is declared before the dialog and
    // outlives it.
    QTemporaryDir m_dir;
    QString m_path;
    QString m_log;
};

// Gives null for an unknown name, and callers use the result at once, so the names must match the
// dialog's object names.
QPushButton *button(QWidget *about, const char *name)
{
    return about->findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

// The about box and its remote help.
class tst_About : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
        // The order counts: the first server is the one the box offers when it opens.
        MSettings::instance()->setValue(QStringLiteral("remote/servers"),
            QStringList {
                QStringLiteral("support.example.org:5500"), QStringLiteral("help.example.org:5500") });
    }
    void cleanup() { DialogAnswerer::stopAnswering(); }

    void showsVersionServersAndLicence();
    void withoutAProgramRemoteHelpIsOff();
    void startAsksThenRunsAndConnects_data();
    void startAsksThenRunsAndConnects();
    void noMeansNothingRuns();
    void malformedServerIsRefused_data();
    void malformedServerIsRefused();
    void failuresAreToldOnce_data();
    void failuresAreToldOnce();
};

void tst_About::showsVersionServersAndLicence()
{
    ABOUT about(nullptr);
    QCOMPARE(about.windowTitle(), QStringLiteral("About Orvi"));
    QVERIFY(!about.windowIcon().isNull());
    auto *tabs = about.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("About"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Remote help"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("License"));
    QVERIFY(about.findChild<QLabel *>(QStringLiteral("f_label"))
                ->text()
                .contains(QStringLiteral("Version 0.3.15")));
    QVERIFY(about.findChild<QTextEdit *>(QStringLiteral("f_license"))
                ->toPlainText()
                .contains(QStringLiteral("end-user licence agreement")));

    auto *servers = about.findChild<QComboBox *>(QStringLiteral("f_remote_help"));
    QVERIFY(servers->isEditable());
    QCOMPARE(servers->count(), 2);
    QCOMPARE(servers->currentText(), QStringLiteral("support.example.org:5500"));

    // OK only hides the box.
    about.show();
    button(&about, "pushButton")->click();
    QVERIFY(about.isHidden());
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void tst_About::withoutAProgramRemoteHelpIsOff()
{
    ABOUT about(nullptr);
    QVERIFY(!button(&about, "f_start")->isEnabled());
    QVERIFY(!button(&about, "f_stop")->isEnabled());
    // The dialog is the parent of its processes, so an empty list of children means that none is
    // running.
    QVERIFY(about.findChildren<QProcess *>().isEmpty());
}

void tst_About::startAsksThenRunsAndConnects_data()
{
    QTest::addColumn<QString>("typed"); // empty: the first offered server
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");

    QTest::newRow("offered server") << QString() << QStringLiteral("support.example.org")
                                    << QStringLiteral("5500");
    QTest::newRow("typed address") << QStringLiteral(" 127.0.0.1:5501 ") << QStringLiteral("127.0.0.1")
                                   << QStringLiteral("5501");
    // The brackets stay part of the host, which keeps the colons of the address apart from the one
    // before the port.
    QTest::newRow("typed IPv6 address")
        << QStringLiteral("[::1]:5500") << QStringLiteral("[::1]") << QStringLiteral("5500");
}

void tst_About::startAsksThenRunsAndConnects()
{
    QFETCH(QString, typed);
    QFETCH(QString, host);
    QFETCH(QString, port);

    StubProgram program;
    MSettings::instance()->setValue(QStringLiteral("remote/program"), program.path());
    MessageLog log;
    ABOUT about(nullptr);
    QVERIFY(button(&about, "f_start")->isEnabled());
    if (!typed.isEmpty())
        about.findChild<QComboBox *>(QStringLiteral("f_remote_help"))->lineEdit()->setText(typed);

    // Queued before the click, because the question is asked and answered while click() runs.
    DialogAnswerer::answerYesNo(true);
    button(&about, "f_start")->click();
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    const QString question = DialogAnswerer::questions().first().initial.toString();
    QVERIFY2(question.contains(host) && question.contains(port), qPrintable(question));

    // One click makes two separate runs. The expected list is in sorted order, "-connect" before
    // "-run".
    QTRY_COMPARE(program.runs(),
        (QStringList {
            QStringLiteral("-connect ") + host + QLatin1Char(':') + port, QStringLiteral("-run") }));

    // Stop is asked nothing.
    button(&about, "f_stop")->click();
    // Two runs from the start plus one from the stop.
    QTRY_COMPARE(program.runs().size(), 3);
    QVERIFY(program.runs().contains(QStringLiteral("-kill")));
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(log.count(), 0);
    // The finished runs are gone.
    QTRY_VERIFY(about.findChildren<QProcess *>().isEmpty());
}

void tst_About::noMeansNothingRuns()
{
    StubProgram program;
    MSettings::instance()->setValue(QStringLiteral("remote/program"), program.path());
    ABOUT about(nullptr);
    DialogAnswerer::answerYesNo(false);
    button(&about, "f_start")->click();
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    // Processes are started within the click: none was.
    QVERIFY(about.findChildren<QProcess *>().isEmpty());
    QCOMPARE(program.runs(), QStringList());
}

void tst_About::malformedServerIsRefused_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("empty") << QString();
    QTest::newRow("no port") << QStringLiteral("support.example.org");
    QTest::newRow("port 0") << QStringLiteral("support.example.org:0");
    // One above 65535, the highest TCP port.
    QTest::newRow("port too large") << QStringLiteral("support.example.org:65536");
    // The port is valid here, so the refusal has to come from the host, which the program could
    // take for an option.
    QTest::newRow("option-like") << QStringLiteral("-kill:5500");
    QTest::newRow("blank inside") << QStringLiteral("support example.org:5500");
    QTest::newRow("second argument") << QStringLiteral("support.example.org:5500 -kill");
}

void tst_About::malformedServerIsRefused()
{
    QFETCH(QString, typed);

    StubProgram program;
    MSettings::instance()->setValue(QStringLiteral("remote/program"), program.path());
    MessageLog log;
    ABOUT about(nullptr);
    about.findChild<QComboBox *>(QStringLiteral("f_remote_help"))->lineEdit()->setText(typed);
    // A yes is waiting although no question is expected: an accepted address would be run and so
    // be noticed.
    DialogAnswerer::answerYesNo(true);
    button(&about, "f_start")->click();
    QCOMPARE(DialogAnswerer::questions().size(), 0);
    QVERIFY(about.findChildren<QProcess *>().isEmpty());
    QCOMPARE(log.titles(), QStringList { QStringLiteral("Remote help") });
}

void tst_About::failuresAreToldOnce_data()
{
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("detail");

    QTest::newRow("missing program") << true
                                     << QStringLiteral("is missing or you have insufficient permissions");
    QTest::newRow("crashing program")
        << false << QStringLiteral("The process crashed some time after starting");
}

void tst_About::failuresAreToldOnce()
{
    QFETCH(bool, missing);
    QFETCH(QString, detail);

    StubProgram program("kill -SEGV $$\n");
    // With the suffix the setting names a file that does not exist, while the stub's log can still
    // show that nothing ran.
    const QString path = missing ? program.path() + QStringLiteral(" (gone)") : program.path();
    MSettings::instance()->setValue(QStringLiteral("remote/program"), path);
    MessageLog log;
    ABOUT about(nullptr);
    // Stop asks no question and starts a single run, so one failure can be set against one
    // message.
    button(&about, "f_stop")->click();
    QTRY_COMPARE(log.count(), 1);
    QCOMPARE(log.titles().first(), QStringLiteral("The remote-support program failed to start"));
    const QString text = log.messages().first().text();
    QVERIFY2(text.contains(detail), qPrintable(text));
    if (missing)
        QVERIFY2(text.contains(path), qPrintable(text));
    QTRY_VERIFY(about.findChildren<QProcess *>().isEmpty());
    // Counted again once the process is gone: QProcess reports a crash both as an error and as a
    // finish, and the second must not add a message.
    QCOMPARE(log.count(), 1);
    // The crashing script has logged its argument before it kills itself; the absent one has
    // logged nothing.
    QCOMPARE(program.runs(), missing ? QStringList() : QStringList { QStringLiteral("-kill") });
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
