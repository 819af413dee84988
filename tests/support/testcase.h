#ifndef ORVI_TESTS_TESTCASE_H
#define ORVI_TESTS_TESTCASE_H

#include "windowless.h"

namespace TestSupport {

// Call first in initTestCase(): what initWindowlessTestCase() does
// (windowless.h), and the resources, the message window, the credentials
// prompt and the desktop opener, with the dialog answerer in front of the
// prompt and the opener's question, and the program as the process of the
// custom columns' scripts.
void initTestCase();

} // namespace TestSupport

#endif
