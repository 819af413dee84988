/*
 * Gives a test process its own settings and lets it run itself again as a child.
 * initWindowlessTestCase() sends QSettings to a temporary folder, or to the parent's folder when
 * ORVI_TEST_PARENT_SETTINGS is set. runChildOnSettings() sets that variable, so both processes use
 * the same files, and such a child skips the emptying by resetState().
 */
#include "windowless.h"

#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/updatenotifier.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

namespace TestSupport {

namespace {
QString s_settingsFolder;
}

QString settingsFolder()
{
    return s_settingsFolder;
}

bool readsSettingsOfParent()
{
    return qEnvironmentVariableIsSet("ORVI_TEST_PARENT_SETTINGS");
}

void initWindowlessTestCase()
{
    // Static, so that later calls skip the block: a second pass would put "orvi-" before the
    // application name again.
    static QTemporaryDir *settingsDir = nullptr;
    if (!settingsDir) {
        settingsDir = new QTemporaryDir;
        QCoreApplication::setOrganizationName(QStringLiteral("OrviTests"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("tests.orvi.invalid"));
        QCoreApplication::setApplicationName(QStringLiteral("orvi-") + QCoreApplication::applicationName());
        s_settingsFolder = readsSettingsOfParent() ? qEnvironmentVariable("ORVI_TEST_PARENT_SETTINGS")
                                                   : settingsDir->path();
        // QSettings objects that already exist keep their path, so this must come before
        // resetState() opens the settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_settingsFolder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, s_settingsFolder);
        orvi::registerMetaTypes();
    }
    if (!orvi::updateNotifier)
        orvi::updateNotifier = new UPDATE_NOTIFIER(QCoreApplication::instance());
    if (!readsSettingsOfParent())
        resetState();
}

int runChild(const QString &testFunction, const QProcessEnvironment &added, int timeout, QByteArray *output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted last, so a variable in added replaces one of the same name from this process.
    env.insert(added);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { testFunction });
    if (!child.waitForStarted(30000) || !child.waitForFinished(timeout)) {
        child.kill();
        child.waitForFinished(5000);
        if (output)
            *output = child.readAll() + "\n(the child run did not finish)";
        return -1;
    }
    if (output)
        *output = child.readAll();
    // After a crash exitCode() means nothing, hence the -1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

int runChildOnSettings(const QString &testFunction, QByteArray *output)
{
    QProcessEnvironment added;
    added.insert(QStringLiteral("ORVI_TEST_PARENT_SETTINGS"), settingsFolder());
    return runChild(testFunction, added, 120000, output);
}

void resetState()
{
    MSettings *settings = MSettings::instance();
    settings->clear();
    // A phone link a test makes talks to this machine alone, never to the
    // network's broadcast address.
    settings->setValue(QStringLiteral("phone/broadcast-address"), QStringLiteral("127.0.0.1"));
    settings->setValue(QStringLiteral("phone/phone-port"), 9);
    settings->setValue(QStringLiteral("phone/listen-port"), 0);
    settings->sync();
    MSettings::clearPasswordCache();
    // Switching the cache off and on again is what empties it.
    REQUEST::setCacheOn(false);
    REQUEST::setCacheOn(true);
}

} // namespace TestSupport
