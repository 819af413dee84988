#include "testcase.h"

#include "lists/documentlist_scripts.h"
#include "questions.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"
#include "widgets/globals.h"
#include "widgets/message_dialog.h"
#include "widgets/passwordasker.h"

#include <QApplication>
#include <QCoreApplication>

namespace TestSupport {

void initTestCase()
{
    initWindowlessTestCase();
    static bool windowsReady = false;
    if (!windowsReady) {
        windowsReady = true;
        orvi::initResources();
        MESSAGE_dialog::install();
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        PASSWORDASKER::install(nullptr);
    PASSWORDASKER::runModal = &DialogAnswerer::exec;
    DesktopOpener::setQuestion(&DialogAnswerer::question);
    DesktopOpener::install();
    failOnUnansweredQuestions(true);
    // The scripts of custom columns run in the program started as their
    // process: a test program is none.
    DOCUMENTLIST_SCRIPTS::setWorkerProgram(QStringLiteral(ORVI_PROGRAM));
}

} // namespace TestSupport
