#ifndef ORVI_TESTS_QUESTIONS_H
#define ORVI_TESTS_QUESTIONS_H

#include <QString>

namespace TestSupport {

// Whether a modal question that the test did not answer (DialogAnswerer
// not answering) ends the program at once with what it asked; on from
// initTestCase(). Tests of the real dialogs switch it off.
void failOnUnansweredQuestions(bool fail);

// Queues the answer to the next credentials prompt (DialogAnswerer must be
// answering): user and password typed, then OK; a null user closes it
// instead. notice, when given, receives what the prompt said of the login.
void answerCredentialsPrompt(const QString &user, const QString &password, QString *notice = nullptr);

} // namespace TestSupport

#endif
