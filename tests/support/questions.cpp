#include "questions.h"

#include "widgets/dialoganswerer.h"
#include "widgets/passwordasker.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace TestSupport {

void answerCredentialsPrompt(const QString &user, const QString &password, QString *notice)
{
    DialogAnswerer::answerDialog([=](QDialog *prompt) {
        QVERIFY(qobject_cast<PASSWORDASKER *>(prompt));
        if (notice)
            *notice = prompt->findChild<QLabel *>(QStringLiteral("f_admin"))->text();
        if (user.isNull())
            return;
        prompt->findChild<QLineEdit *>(QStringLiteral("f_user"))->setText(user);
        prompt->findChild<QLineEdit *>(QStringLiteral("f_password"))->setText(password);
        prompt->accept();
    });
}

void failOnUnansweredQuestions(bool fail)
{
    if (!fail) {
        DialogAnswerer::setUnansweredHandler({});
        return;
    }
    // No one sits in front of a test: a question the test did not answer
    // would wait until the time limit. It ends the program at once instead,
    // saying what was asked.
    DialogAnswerer::setUnansweredHandler([](const DialogAnswerer::Question &question) {
        qFatal("A question was asked that the test does not answer (kind %d): \"%s\" %s", int(question.kind),
            qPrintable(question.title), qPrintable(question.initial.toString().left(300)));
        return false;
    });
}

} // namespace TestSupport
