/*
 * Picks a fixed English sentence by error code and translates it at the time of the call, with the
 * translators installed then.
 */
#include "database/processerror.h"

#include <QCoreApplication>

QString processErrorText(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
    case QProcess::Crashed:
        break;
    case QProcess::Timedout:
        // The English text is part of the lookup key: reworded here, it no longer finds its old
        // translation.
        return QCoreApplication::translate("PROCESS_ERROR", "The last waitFor() function timed out.");
    case QProcess::ReadError:
        return QCoreApplication::translate("PROCESS_ERROR",
            "An error ocurred when attempting to read from the process. The process may not be running, or "
            "it may have closed its output channel.");
    case QProcess::WriteError:
        return QCoreApplication::translate("PROCESS_ERROR",
            "An error ocurred when attempting to write to the process. The process may not be running, or it "
            "may have closed its input channel.");
    case QProcess::UnknownError:
        return QCoreApplication::translate("PROCESS_ERROR", "An unknown error ocurred.");
    }
    // Reached from the two cases that break and for a value outside the enum.
    return QString();
}
