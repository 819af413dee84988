#ifndef ORVI_TESTS_WINDOWLESS_H
#define ORVI_TESTS_WINDOWLESS_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// The part of the test support that needs no windows: a test of the core or
// the mail layer links it with those libraries alone (orvi_testcore), and so
// shows that the layer works without windows. testsupport.h adds the rest.
namespace TestSupport {

// Call first in initTestCase() of a test without windows: gives the test its
// own settings store in a temporary folder, registers the meta types, makes
// the process-wide change announcer and empties the settings.
// initTestCase() of testsupport.h does this too.
void initWindowlessTestCase();

// Runs one function (or "function:row") of this test program again in a
// child, with the variables of added beside this process's, and hands back
// its exit code (0: passed; -1: it crashed or did not end within timeout
// ms) and output.
int runChild(const QString &testFunction, const QProcessEnvironment &added, int timeout, QByteArray *output);

// A settings store is read by a new process: runChildOnSettings() runs
// one function (or "function:row") of this test program again in a child
// that reads this process's settings as they are on disk (sync first), and
// hands back its exit code (0: passed) and output. In that child
// readsSettingsOfParent() is true, and nothing empties the settings
// (skip resetState() in init() there).
int runChildOnSettings(const QString &testFunction, QByteArray *output);
bool readsSettingsOfParent();
// The folder that holds this process's settings files.
QString settingsFolder();

// Empties the settings and the document cache between test cases; the
// phone link is pointed at this machine alone.
void resetState();

} // namespace TestSupport

#endif
