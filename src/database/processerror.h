#ifndef ORVI_DATABASE_PROCESSERROR_H
#define ORVI_DATABASE_PROCESSERROR_H

#include <QProcess>
#include <QString>

// What went wrong with a program the application started, in words for the
// user, for the errors that read the same whatever the program is: a
// timed-out wait, a failed read or write, an unknown error. A program that
// failed to start or crashed is told of by its caller, which knows what the
// program is for; for those two the text is empty.
QString processErrorText(QProcess::ProcessError error);

#endif
