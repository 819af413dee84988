#include "mail/mailanswerbudget.h"
#include "mail/mailmime.h"
#include "windowless.h"

#include <QtTest>

Q_DECLARE_METATYPE(MailAnswerBudget::Protocol)

namespace {

// What a connection carries, in order: "> command" sent, "< line" received
// (its bytes and line break counted first, as the socket receives them),
// "# count" bytes of a literal received.
using Script = QList<QByteArray>;

Script repeated(const QByteArray &event, int count)
{
    Script script;
    script.reserve(count);
    for (int i = 0; i < count; ++i)
        script.append(event);
    return script;
}

} // namespace

// Answers as servers send them stay within their budget, those past it are
// refused at the line, literal or byte that goes past: a budget that a real
// answer runs into would drop every synchronisation of its account.
class tst_MailAnswerBudget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initWindowlessTestCase(); }

    void holdsAnswersToTheirBudget_data()
    {
        QTest::addColumn<MailAnswerBudget::Protocol>("protocol");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("refusal"); // begins the refusal; empty: none
        const auto imap = MailAnswerBudget::Protocol::Imap;
        const auto pop3 = MailAnswerBudget::Protocol::Pop3;

        // A structure as deep as a message is read, and parentheses within
        // quoted names, which nest nothing.
        QByteArray structure = "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1)";
        for (int i = 0; i < MailMime::maxDepth; ++i)
            structure = "(" + structure + " \"mixed\")";
        QTest::newRow("structure read to the full depth")
            << imap
            << Script { "> 3 FETCH 1 (BODYSTRUCTURE)", "< * 1 FETCH (BODYSTRUCTURE " + structure + ")" }
            << QString();
        QTest::newRow("parentheses in quoted names")
            << imap
            << Script { "> 2 LIST \"\" *",
                   "< * LIST () \"/\" \"" + QByteArray(300, '(') + "\\\"" + QByteArray(300, '(') + "\"" }
            << QString();
        QTest::newRow("nesting carried past a literal")
            << imap
            << Script { "> 3 FETCH 1 (BODYSTRUCTURE)",
                   "< * 1 FETCH (BODYSTRUCTURE " + QByteArray(100, '(') + "\"a\" {3}", "# 3",
                   "< " + QByteArray(100, '(') }
            << "The mail server sent an answer nested deeper than 128 levels";

        // A fetch brings so much for each message it names, at most as many
        // as the mailbox holds.
        QTest::newRow("flags of 100,000 messages")
            << imap
            << Script { "< * 100000 EXISTS", "> 4 FETCH 1:100000 (FLAGS UID RFC822.SIZE)" }
                + repeated("< * 1 FETCH (UID 123456 FLAGS (\\Seen \\Answered) RFC822.SIZE 123456)", 100000)
            << QString();
        QTest::newRow("flags of a message, longer than flags are")
            << imap
            << Script { "< * 100000 EXISTS", "> 4 UID FETCH 1:4294967295 (FLAGS)" }
                + repeated("< * 1 FETCH (FLAGS (" + QByteArray(4000, 'f') + "))", 200000)
            << "The mail server sent an answer of more than";
        QTest::newRow("text of a message at the download size")
            << imap
            << Script { "> 5 UID FETCH 7 (BODY.PEEK[])", "< * 1 FETCH (UID 7 BODY[] {5000000}", "# 5000000",
                   "< )" }
            << QString();
        QTest::newRow("header as large as its place")
            << imap
            << Script { "> 5 UID FETCH 7 (BODY.PEEK[HEADER])", "< * 1 FETCH (UID 7 BODY[HEADER] {2000000}" }
            << "The mail server sent an answer of 2000000 bytes where at most 1048576 fit";

        // A list of names: its bytes and literals.
        Script folders { "> 2 LIST \"\" *" };
        for (int i = 0; i < 10000; ++i)
            folders.append(
                "< * LIST (\\HasNoChildren) \"/\" \"Projects/Customer " + QByteArray::number(i) + "\"");
        QTest::newRow("10,000 folders") << imap << folders << QString();
        QTest::newRow("line without a literal past its bound")
            << imap << Script { "> 2 LIST \"\" *", "# 300000" }
            << "The mail server sent a line of more than 262144 bytes";

        // POP3: a line per message that STAT counted, RETR the size LIST
        // gave.
        const Script counted { "> STAT", "< +OK 3 300", "> LIST", "< +OK", "< 1 100", "< 2 100",
            "< 3 5000000", "< ." };
        QTest::newRow("UIDL of the messages counted")
            << pop3 << counted + Script { "> UIDL", "< +OK", "< 1 a", "< 2 b", "< 3 c", "< ." } << QString();
        QTest::newRow("UIDL of more messages than counted")
            << pop3
            << counted + Script { "> UIDL", "< +OK", "< 1 a", "< 2 b", "< 3 c", "< 4 d", "< 5 e", "< ." }
            << "The mail server sent an answer of more than 6 lines";
        QTest::newRow("message as large as LIST said")
            << pop3 << counted + Script { "> RETR 3", "# 5000000" } << QString();
        QTest::newRow("message larger than LIST said") << pop3 << counted + Script { "> RETR 1", "# 2000000" }
                                                       << "The mail server sent an answer of more than";
        QTest::newRow("line that never ends") << pop3 << Script { "> STAT", "# 300000" }
                                              << "The mail server sent a line of more than 262144 bytes";
    }
    void holdsAnswersToTheirBudget()
    {
        QFETCH(MailAnswerBudget::Protocol, protocol);
        QFETCH(Script, script);
        QFETCH(QString, refusal);
        MailAnswerBudget budget(protocol);
        budget.setBodyLimit(5000 * 1024);
        bool within = true;
        for (const QByteArray &event : script) {
            const QByteArray text = event.mid(2);
            if (event.startsWith('>'))
                budget.commandSent(text.toStdString());
            else if (event.startsWith('<'))
                within = budget.bytesReceived(text.size() + 2) && budget.lineReceived(text.toStdString());
            else
                within = budget.bytesReceived(text.toLongLong());
            if (!within)
                break;
        }
        QCOMPARE(within, refusal.isEmpty());
        QVERIFY2(budget.refusal().startsWith(refusal), qPrintable(budget.refusal()));
        QCOMPARE(budget.refusal().isEmpty(), refusal.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_MailAnswerBudget)
#include "tst_mail_answerbudget.moc"
