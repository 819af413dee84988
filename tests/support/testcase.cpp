#include "testcase.h"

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
}

} // namespace TestSupport
