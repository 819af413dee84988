#ifndef ORVI_TESTS_TESTSUPPORT_H
#define ORVI_TESTS_TESTSUPPORT_H

// The test support of every test, one header for all of its pieces (each
// piece has its own header and source beside this one).

#include "admindialogs.h"
#include "databases.h"
#include "desktopcatcher.h"
#include "keyring.h"
#include "logins.h"
#include "messagelog.h"
#include "pdftext.h"
#include "questions.h"
#include "secondserver.h"
#include "settle.h"
#include "testcase.h"
#include "testserver.h"
#include "usercaches.h"

#endif
