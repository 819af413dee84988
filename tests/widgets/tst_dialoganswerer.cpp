/*
 * Tests DialogAnswerer in both its modes. After startAnswering() a test queues answers, calls the
 * same functions the program calls and compares the results, the recorded questions and the number
 * of answers left over. When not answering, the real Qt dialogs come up and block, so a
 * single-shot timer is set first; it fires in the dialog's event loop, inspects the dialog and
 * closes it. The save tests use both modes to follow a file name from the proposal to the name
 * returned with its extension.
 */
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The texts of a question's buttons and of its default button.
void readButtons(const QMessageBox *box, QStringList *buttons, QString *defaultText)
{
    // Listed in whatever order the box gives them; the callers sort the texts before they compare.
    for (QAbstractButton *button : box->buttons())
        *buttons << button->text();
    *defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
}

} // namespace

// Qt Test takes each private slot as a test and runs it once for every row that the slot of the
// same name with _data has set up.
class tst_DialogAnswerer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // The real dialogs are what this test shows.
        TestSupport::failOnUnansweredQuestions(false);
    }
    // Leaves each test in the mode that shows real dialogs. The tests that wait for a dialog rely
    // on this and don't switch answering off first.
    void cleanup() { DialogAnswerer::stopAnswering(); }

    void queuedAnswersComeInOrder();
    void missingOrMismatchedAnswerCancels();
    void withoutAnswersQtsOwnDialogsAreShown();
    void filesMessagesAndDialogs();
    void yesNoQuestionsAnswered();
    void yesNoQuestionShownDefaultsToYes_data();
    void yesNoQuestionShownDefaultsToYes();
    void questionOnPurposeTakesNoKeyForYes_data();
    void questionOnPurposeTakesNoKeyForYes();
    void printQuestionsAnsweredAndShown();
    void savedFilesGetTheirKindsExtension_data();
    void savedFilesGetTheirKindsExtension();
    void longerNameAsksBeforeReplacing();
    void shownSaveDialogAddsTheChosenFiltersExtension_data();
    void shownSaveDialogAddsTheChosenFiltersExtension();
};

namespace {

using Kinds = QList<DialogAnswerer::FileKind>;

// Order matters in both lists: the first extension of the first kind is the one proposed and added
// by default, here html. Any name other than "json" gives the three table kinds.
Kinds kindsNamed(const QString &which)
{
    if (which == QLatin1String("json"))
        return { { QStringLiteral("JSON files"), { QStringLiteral("json") } } };
    return { { QStringLiteral("HTML files"), { QStringLiteral("html"), QStringLiteral("htm") } },
        { QStringLiteral("MS Excel files"), { QStringLiteral("xls") } },
        { QStringLiteral("CSV files"), { QStringLiteral("csv") } } };
}

// A file of the program's kinds ("json", "table"), or a copy of a file
// named so ("copy").
QString askSave(const QString &kinds, const QString &proposal)
{
    // A copy is given no kinds; its extension can come only from the proposed name.
    if (kinds == QLatin1String("copy"))
        return DialogAnswerer::getSaveCopyName(nullptr, QStringLiteral("Save"), proposal);
    return DialogAnswerer::getSaveFileName(nullptr, QStringLiteral("Save"), proposal, kindsNamed(kinds));
}

} // namespace

// One queue serves all kinds of dialogs, and the questions have to come in the order of the
// answers. answerFile() fits opening and saving alike.
void tst_DialogAnswerer::queuedAnswersComeInOrder()
{
    DialogAnswerer::startAnswering();
    DialogAnswerer::answerColor(QColor(Qt::blue));
    DialogAnswerer::answerFile(QStringLiteral("/tmp/a.png"));
    DialogAnswerer::answerFile(QStringLiteral("/tmp/out.odt"));
    DialogAnswerer::answerText(QStringLiteral("http://example.org/"));

    QCOMPARE(DialogAnswerer::getColor(QColor(Qt::red), nullptr, QStringLiteral("Colour")), QColor(Qt::blue));
    QCOMPARE(
        DialogAnswerer::getOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/tmp"), QString()),
        QStringLiteral("/tmp/a.png"));
    // Without kinds there is no extension to add, so the name comes back as it was answered.
    QCOMPARE(DialogAnswerer::getSaveFileName(nullptr, QStringLiteral("Save"), QString(), {}),
        QStringLiteral("/tmp/out.odt"));
    // Starts as the opposite of what is expected, so that the true below can only have come from
    // getText().
    bool ok = false;
    QCOMPARE(DialogAnswerer::getText(
                 nullptr, QStringLiteral("Link"), QStringLiteral("URL:"), QStringLiteral("old"), &ok),
        QStringLiteral("http://example.org/"));
    QVERIFY(ok);

    // Every question is kept with what it started from: the colour shown first, the folder to open
    // in, the old text. That lets a test check what the user would have seen.
    const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
    QCOMPARE(asked.size(), 4);
    QCOMPARE(asked.at(0).kind, DialogAnswerer::Color);
    QCOMPARE(asked.at(0).initial.value<QColor>(), QColor(Qt::red));
    QCOMPARE(asked.at(1).initial.toString(), QStringLiteral("/tmp"));
    QCOMPARE(asked.at(2).kind, DialogAnswerer::SaveFile);
    QCOMPARE(asked.at(3).title, QStringLiteral("Link"));
    QCOMPARE(asked.at(3).initial.toString(), QStringLiteral("old"));
    QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
}

void tst_DialogAnswerer::missingOrMismatchedAnswerCancels()
{
    DialogAnswerer::startAnswering();
    // Nothing is queued, which counts as a cancelled dialog: an invalid colour comes back and not
    // the red it started with.
    QVERIFY(!DialogAnswerer::getColor(QColor(Qt::red), nullptr, QString()).isValid());

    // A text waits at the head of the queue when a file is asked for. The file dialog is cancelled
    // and the text stays for a later question, so one answer is still pending.
    DialogAnswerer::answerText(QStringLiteral("text"));
    QVERIFY(DialogAnswerer::getOpenFileName(nullptr, QString(), QString(), QString()).isEmpty());
    QCOMPARE(DialogAnswerer::pendingAnswers(), 1);

    // Queued behind the text that is still waiting, so the first getText() below gets "text" and
    // only the second one is cancelled.
    DialogAnswerer::cancelText();
    bool ok = true;
    QCOMPARE(DialogAnswerer::getText(nullptr, QString(), QString(), QString(), &ok), QStringLiteral("text"));
    // Cancelling gives an empty string and not the initial "kept", and sets ok to false; a caller
    // can tell it from an empty text by ok alone.
    QCOMPARE(DialogAnswerer::getText(nullptr, QString(), QString(), QStringLiteral("kept"), &ok), QString());
    QVERIFY(!ok);
    // One colour, one file and two texts: questions that were cancelled are recorded too.
    QCOMPARE(DialogAnswerer::questions().size(), 4);
}

void tst_DialogAnswerer::withoutAnswersQtsOwnDialogsAreShown()
{
    QVERIFY(!DialogAnswerer::isAnswering());
    QStringList seen;
    // Combined over all dialogs, so a single native one turns it false for good.
    bool nonNative = true;
    // Must be called before each dialog, since the call that shows the dialog doesn't return until
    // it is closed. Each timer deals with one dialog only.
    const auto closeNext = [&]() {
        QTimer::singleShot(0, qApp, [&]() {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            seen << QString::fromLatin1(modal->metaObject()->className());
            // The colour and file dialogs each have their own option for this. The input dialog
            // matches neither cast and leaves the flag as it is.
            if (auto *color = qobject_cast<QColorDialog *>(modal))
                nonNative = nonNative && color->testOption(QColorDialog::DontUseNativeDialog);
            if (auto *file = qobject_cast<QFileDialog *>(modal))
                nonNative = nonNative && file->testOption(QFileDialog::DontUseNativeDialog);
            // Ends the blocked call, which then reports a cancelled dialog to its caller.
            qobject_cast<QDialog *>(modal)->reject();
        });
    };

    closeNext();
    QVERIFY(!DialogAnswerer::getColor(QColor(Qt::red), nullptr, QStringLiteral("Select color")).isValid());
    closeNext();
    QVERIFY(DialogAnswerer::getOpenFileName(nullptr, QStringLiteral("Open"), QString(), QString()).isEmpty());
    closeNext();
    bool ok = true;
    DialogAnswerer::getText(nullptr, QStringLiteral("Link"), QStringLiteral("URL:"), QString(), &ok);
    QVERIFY(!ok);

    // Compares class names in order, which shows both that each call brought up one dialog and
    // that it was Qt's own kind.
    QCOMPARE(seen,
        QStringList({ QStringLiteral("QColorDialog"), QStringLiteral("QFileDialog"),
            QStringLiteral("QInputDialog") }));
    QVERIFY(nonNative);
}

// Covers the remaining kinds of answers, then asks again with the queue empty to see each kind
// cancelled.
void tst_DialogAnswerer::filesMessagesAndDialogs()
{
    DialogAnswerer::startAnswering();
    DialogAnswerer::answerFiles({ QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b") });
    DialogAnswerer::answerButton(QMessageBox::Yes);
    // The queued function is handed the dialog in place of a user. What it does to the dialog
    // decides the result of exec().
    DialogAnswerer::answerDialog([](QDialog *dialog) {
        dialog->setProperty("touched", true);
        dialog->accept();
    });
    DialogAnswerer::answerDialog([](QDialog *) {}); // left open: rejected

    QCOMPARE(DialogAnswerer::getOpenFileNames(nullptr, QStringLiteral("Files"), QString(), QString()),
        (QStringList { QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b") }));
    QCOMPARE(DialogAnswerer::message(QMessageBox::Question, nullptr, QStringLiteral("Sure?"), QString(),
                 QMessageBox::Yes | QMessageBox::No),
        QMessageBox::Yes);
    QDialog first;
    QCOMPARE(DialogAnswerer::exec(&first), int(QDialog::Accepted));
    // The property proves that the function received this very dialog.
    QVERIFY(first.property("touched").toBool());
    QDialog second;
    QCOMPARE(DialogAnswerer::exec(&second), int(QDialog::Rejected));
    // Nothing queued: cancelled.
    QDialog third;
    QCOMPARE(DialogAnswerer::exec(&third), int(QDialog::Rejected));
    // With no answer left, the result is NoButton, which is none of the buttons a user could
    // press.
    QCOMPARE(
        DialogAnswerer::message(QMessageBox::Critical, nullptr, QString(), QString()), QMessageBox::NoButton);
    QVERIFY(DialogAnswerer::getOpenFileNames(nullptr, QString(), QString(), QString()).isEmpty());
    // Two lists of files, two messages and three dialogs make seven. The first dialog was the
    // third question, hence index 2.
    QCOMPARE(DialogAnswerer::questions().size(), 7);
    QCOMPARE(DialogAnswerer::questions().at(2).kind, DialogAnswerer::Dialog);
}

// A yes/no question has its own kind of answer. One queued for a message button doesn't fit, even
// if that button is Yes.
void tst_DialogAnswerer::yesNoQuestionsAnswered()
{
    DialogAnswerer::startAnswering();
    DialogAnswerer::answerYesNo(true);
    DialogAnswerer::answerYesNo(false);
    DialogAnswerer::answerButton(QMessageBox::Yes); // another kind: the question is cancelled

    QVERIFY(DialogAnswerer::question(nullptr, QStringLiteral("Rebind"), QStringLiteral("Sure?")));
    QVERIFY(!DialogAnswerer::question(nullptr, QStringLiteral("Rebind"), QStringLiteral("Again?")));
    QVERIFY(!DialogAnswerer::question(nullptr, QStringLiteral("Third"), QString()));
    // The button answer was not used up by the question it didn't fit.
    QCOMPARE(DialogAnswerer::pendingAnswers(), 1);

    const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked.at(1).kind, DialogAnswerer::YesNo);
    QCOMPARE(asked.at(1).title, QStringLiteral("Rebind"));
    // For a yes/no question the recorded initial value is the text of the question.
    QCOMPARE(asked.at(1).initial.toString(), QStringLiteral("Again?"));
}

void tst_DialogAnswerer::yesNoQuestionShownDefaultsToYes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("yes");

    QTest::newRow("Enter takes the default") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape says no") << int(Qt::Key_Escape) << false;
}

// Shows the question in its ordinary form, where Yes is the default button and a plain Return
// agrees.
void tst_DialogAnswerer::yesNoQuestionShownDefaultsToYes()
{
    QFETCH(int, key);
    QFETCH(bool, yes);

    QStringList buttons;
    QString defaultText;
    // Starts as AutoText, under which Qt would take the tags in the question for markup. Plain
    // text shows them as typed, so text put into a question can't change its looks.
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, qApp, [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // QVERIFY returns from the lambda only. The test function itself goes on to its own
        // comparisons.
        QVERIFY(box);
        readButtons(box, &buttons, &defaultText);
        format = box->textFormat();
        // The key also closes the box, which lets question() return; Escape counts as No.
        QTest::keyClick(box, Qt::Key(key));
    });
    const bool answer
        = DialogAnswerer::question(nullptr, QStringLiteral("Rebind"), QStringLiteral("<b>Sure?</b>"));
    QCOMPARE(answer, yes);
    buttons.sort();
    QCOMPARE(buttons, (QStringList { QStringLiteral("&No"), QStringLiteral("&Yes") }));
    QCOMPARE(defaultText, QStringLiteral("&Yes"));
    QCOMPARE(format, Qt::PlainText);
}

// Covers the letter as a mnemonic, the keys that press a button, and Tab or Backtab first to try
// to move the focus onto Yes.
void tst_DialogAnswerer::questionOnPurposeTakesNoKeyForYes_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::newRow("y") << QList<int> { Qt::Key_Y };
    QTest::newRow("Return") << QList<int> { Qt::Key_Return };
    QTest::newRow("blank") << QList<int> { Qt::Key_Space };
    QTest::newRow("Tab, blank") << QList<int> { Qt::Key_Tab, Qt::Key_Space };
    QTest::newRow("Backtab, Return") << QList<int> { Qt::Key_Backtab, Qt::Key_Return };
}

// A question whose yes trusts what others sent, typed into as it comes up:
// its yes answers to no letter, Tab does not reach it, and Return and the
// blank answer no.
void tst_DialogAnswerer::questionOnPurposeTakesNoKeyForYes()
{
    QFETCH(QList<int>, keys);
    QStringList buttons;
    QString defaultText;
    QTimer::singleShot(0, qApp, [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        readButtons(box, &buttons, &defaultText);
        for (const int key : keys) {
            // Looked up again before each key, because a Tab may have moved the focus since the
            // last one.
            QWidget *focus = box->focusWidget();
            QTest::keyClick(focus ? focus : box, Qt::Key(key));
        }
        // Fixed wait: the press of a mnemonic, which comes after the
        // button's animation, does not come.
        QTest::qWait(300);
        // The letter y should leave the box open, and question() would then never return.
        // Rejecting it counts as no, so this can't hide a yes that a key has given.
        if (box->isVisible())
            box->reject();
    });
    QVERIFY(!DialogAnswerer::question(
        nullptr, QStringLiteral("Trust"), QStringLiteral("Trust it?"), DialogAnswerer::OnlyOnPurpose));
    buttons.sort();
    // Yes has no ampersand here and so no mnemonic, unlike the "&Yes" of an ordinary question. The
    // ampersand sorts before the letters, which puts No first.
    QCOMPARE(buttons, (QStringList { QStringLiteral("&No"), QStringLiteral("Yes") }));
    QCOMPARE(defaultText, QStringLiteral("&No"));
}

// The first half answers from the queue and the second shows the real dialog; stopAnswering() in
// between is what switches over.
void tst_DialogAnswerer::printQuestionsAnsweredAndShown()
{
    QPrinter printer;
    DialogAnswerer::startAnswering();
    DialogAnswerer::answerPrint(true);
    DialogAnswerer::answerPrint(false);
    DialogAnswerer::answerYesNo(true); // another kind: the print dialog is cancelled
    QVERIFY(DialogAnswerer::print(&printer, QStringLiteral("Print document")));
    QVERIFY(!DialogAnswerer::print(&printer, QStringLiteral("Print document")));
    QVERIFY(!DialogAnswerer::print(&printer, QStringLiteral("Third")));
    // The third question counts although the answer waiting for it was of another kind.
    QCOMPARE(DialogAnswerer::questions().size(), 3);
    QCOMPARE(DialogAnswerer::questions().at(0).kind, DialogAnswerer::Print);
    QCOMPARE(DialogAnswerer::questions().at(0).title, QStringLiteral("Print document"));
    DialogAnswerer::stopAnswering();

    // Not answering: Qt's print dialog comes up, titled, and a rejection
    // means no printing.
    QString title;
    // The title is copied out while the dialog is up, as it can't be asked for once print() has
    // returned.
    QTimer::singleShot(0, qApp, [&]() {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        dialog->reject();
    });
    QVERIFY(!DialogAnswerer::print(&printer, QStringLiteral("Print document")));
    QCOMPARE(title, QStringLiteral("Print document"));
}

// What the save dialog proposes, and the name it gives back for what the
// user typed.
void tst_DialogAnswerer::savedFilesGetTheirKindsExtension_data()
{
    // "proposal" is what the caller passes and "proposed" what the dialog then starts with;
    // "typed" is the queued answer and "saved" the name handed back to the caller.
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("proposal");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");

    // The extension is added twice on the way: /f/orvi is offered as /f/orvi.json, and the typed
    // /f/mine comes back as /f/mine.json.
    QTest::newRow("dump named after its database") << "json"
                                                   << "/f/orvi"
                                                   << "/f/orvi.json"
                                                   << "/f/mine"
                                                   << "/f/mine.json";
    // Capitals don't matter when the extension is looked for, and the name stays as typed;
    // otherwise it would end in .JSON.json.
    QTest::newRow("extension typed in capitals") << "json"
                                                 << "/f/orvi"
                                                 << "/f/orvi.json"
                                                 << "/f/mine.JSON"
                                                 << "/f/mine.JSON";
    QTest::newRow("proposal with the extension") << "json"
                                                 << "/f/n1.json"
                                                 << "/f/n1.json"
                                                 << "/f/n1.json"
                                                 << "/f/n1.json";
    // Only the extensions of the given kinds count. The .v2 is none of them, so .json is appended
    // and doesn't replace it.
    QTest::newRow("another extension is part of the name") << "json"
                                                           << "/f/orvi"
                                                           << "/f/orvi.json"
                                                           << "/f/mine.v2"
                                                           << "/f/mine.v2.json";
    QTest::newRow("table as the first kind") << "table"
                                             << "person"
                                             << "person.html"
                                             << "/f/rows"
                                             << "/f/rows.html";
    // Any of the kinds will do, not just the first: .csv belongs to the third one and is left
    // alone.
    QTest::newRow("table as a later kind") << "table"
                                           << "person"
                                           << "person.html"
                                           << "/f/rows.csv"
                                           << "/f/rows.csv";
    // A kind may have several extensions. The second is accepted when typed, though only the first
    // is ever added here.
    QTest::newRow("second extension of a kind") << "table"
                                                << "person"
                                                << "person.html"
                                                << "/f/rows.htm"
                                                << "/f/rows.htm";
    // With no kinds to choose from, the extension of the proposed name, .jpg, is carried over to a
    // typed name that has none.
    QTest::newRow("copy gets its file's extension") << "copy"
                                                    << "/f/photo.jpg"
                                                    << "/f/photo.jpg"
                                                    << "/f/holiday"
                                                    << "/f/holiday.jpg";
    QTest::newRow("copy of an unknown kind") << "copy"
                                             << "/f/data.orvx"
                                             << "/f/data.orvx"
                                             << "/f/copy"
                                             << "/f/copy.orvx";
    // For a copy, an extension that was typed stands, whatever it is. This differs from the files
    // with kinds, where mine.v2 still gets .json.
    QTest::newRow("copy named with another extension") << "copy"
                                                       << "/f/a.txt"
                                                       << "/f/a.txt"
                                                       << "/f/a.out"
                                                       << "/f/a.out";
    QTest::newRow("copy of a file without an extension") << "copy"
                                                         << "/f/README"
                                                         << "/f/README"
                                                         << "/f/copy"
                                                         << "/f/copy";
    // What follows the last dot is " offer", with a blank in it, and doesn't count as an
    // extension. Otherwise the copy would be called "copy. offer".
    QTest::newRow("a dot inside a name is no extension") << "copy"
                                                         << "/f/Acme Inc. offer"
                                                         << "/f/Acme Inc. offer"
                                                         << "/f/copy"
                                                         << "/f/copy";
    // An empty name means the user cancelled. It has to stay empty: with an extension added, the
    // caller would take ".json" for a file to write.
    QTest::newRow("cancelled") << "json"
                               << "/f/orvi"
                               << "/f/orvi.json"
                               << ""
                               << "";
}

void tst_DialogAnswerer::savedFilesGetTheirKindsExtension()
{
    QFETCH(QString, kinds);
    QFETCH(QString, proposal);
    QFETCH(QString, proposed);
    QFETCH(QString, typed);
    QFETCH(QString, saved);

    DialogAnswerer::startAnswering();
    DialogAnswerer::answerFile(typed);
    QCOMPARE(askSave(kinds, proposal), saved);
    // Just the save dialog itself. A second question, about replacing a file, comes only if the
    // lengthened name is already taken.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::SaveFile);
    QCOMPARE(DialogAnswerer::questions().first().initial.toString(), proposed);
}

// The dialog asked about the name as typed: a file under the longer name
// is replaced only when the user says so.
void tst_DialogAnswerer::longerNameAsksBeforeReplacing()
{
    QTemporaryDir folder;
    // Opening it for writing creates the file, and an empty one is enough: only its existence
    // matters, as asking for a name writes nothing.
    QFile there(folder.filePath(QStringLiteral("dump.json")));
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.close();

    for (const bool replace : { false, true }) {
        // Each pass begins with a fresh queue and record, so the count of two below holds for
        // both.
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerFile(folder.filePath(QStringLiteral("dump")));
        DialogAnswerer::answerYesNo(replace);
        // "dump" becomes dump.json, which is there. Declining gives an empty name, the same as a
        // cancelled dialog, so the caller needs no extra case for it.
        QCOMPARE(askSave(QStringLiteral("json"), QString()), replace ? there.fileName() : QString());
        QCOMPARE(DialogAnswerer::questions().size(), 2);
        QCOMPARE(DialogAnswerer::questions().at(1).kind, DialogAnswerer::YesNo);
        // The question has to show the lengthened name, since the user typed only "dump" and may
        // not expect the other file.
        QVERIFY(DialogAnswerer::questions().at(1).initial.toString().contains(QStringLiteral("dump.json")));
    }

    // A name that has its extension was asked about by the dialog itself.
    DialogAnswerer::startAnswering();
    // No yes/no answer is queued this time. A question about replacing would be cancelled and give
    // an empty name, so the next comparison would fail too.
    DialogAnswerer::answerFile(there.fileName());
    QCOMPARE(askSave(QStringLiteral("json"), QString()), there.fileName());
    QCOMPARE(DialogAnswerer::questions().size(), 1);
}

void tst_DialogAnswerer::shownSaveDialogAddsTheChosenFiltersExtension_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("saved");

    // An empty filter tells the test to leave the dialog's choice as it came up, which is the
    // first kind.
    QTest::newRow("first kind, as offered") << QString() << "rows.html";
    QTest::newRow("a later kind chosen") << "CSV files (*.csv)"
                                         << "rows.csv";
    // This filter belongs to no kind, so there is nothing to add and the typed name is kept.
    QTest::newRow("all files") << "All files (*)"
                               << "rows";
}

// Here the real dialog tells which kind the user chose. With queued answers there is no filter to
// pick, and the first kind decides.
void tst_DialogAnswerer::shownSaveDialogAddsTheChosenFiltersExtension()
{
    QFETCH(QString, filter);
    QFETCH(QString, saved);

    QTemporaryDir folder;
    // Filled by the timer while the dialog is open and compared after it has closed.
    QStringList filters;
    QString offered;
    QTimer::singleShot(0, qApp, [&]() {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        // Read before selectFile() below replaces it with the typed name. value(0) gives an empty
        // string if nothing is selected, where at(0) would not be allowed.
        offered = dialog->selectedFiles().value(0);
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        // Typed without an extension, so whatever the result ends in was added for the chosen
        // filter.
        dialog->selectFile(folder.filePath(QStringLiteral("rows")));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        // It takes the same way as the dialog's own Save button.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString name = DialogAnswerer::getSaveFileName(
        nullptr, QStringLiteral("Save as"), folder.filePath(QStringLiteral("person")), kindsNamed("table"));
    // Each kind becomes one filter made of its name and a pattern for each extension, in the order
    // given, with "All files (*)" added at the end.
    QCOMPARE(filters,
        (QStringList { QStringLiteral("HTML files (*.html *.htm)"), QStringLiteral("MS Excel files (*.xls)"),
            QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)") }));
    // The proposal "person" got the first kind's extension before the dialog was shown.
    QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("person.html"));
    // The added extension follows the filter chosen last: rows.html if it was left alone, rows.csv
    // after a change to CSV.
    QCOMPARE(name, folder.filePath(saved));
}

QTEST_MAIN(tst_DialogAnswerer)
#include "tst_dialoganswerer.moc"
