#ifndef ORVI_WIDGETS_DIALOGANSWERER_H
#define ORVI_WIDGETS_DIALOGANSWERER_H

#include <QColor>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QDialog;
class QPrinter;
class QWidget;

// Every modal colour, file and text question of the program goes through
// here. In normal use each call shows Qt's own (non-native) dialog and
// returns what the user chose.
//
// Tests switch answering on and queue the answers in the order the program
// will ask; the dialogs are then never shown. A question whose answer is
// missing, or of another kind than the one queued first, counts as
// cancelled. Every question asked while answering is recorded. GUI thread
// only.
class DialogAnswerer
{
public:
    enum Kind { Color, OpenFile, SaveFile, Text, OpenFiles, Message, Dialog, YesNo, Print };

    struct Question
    {
        Kind kind;
        QString title;
        QVariant initial; // the starting colour, folder or text
    };

    // A kind of file that the program writes: the words of its filter
    // ("JSON files") and its extensions without the dot, the first the one
    // that names it ("json").
    struct FileKind
    {
        QString description;
        QStringList suffixes;
    };

    // An invalid colour when cancelled.
    static QColor getColor(const QColor &initial, QWidget *parent, const QString &title);
    // An empty name when cancelled.
    static QString getOpenFileName(
        QWidget *parent, const QString &title, const QString &folder, const QString &filter);
    // The save dialog of every file of a kind: filters for kinds in that
    // order, then "All files". The proposal (a path, or a bare name that the
    // dialog puts in its current folder) is offered with the first kind's
    // extension unless it has one of theirs. A chosen name without one gets
    // that of the kind whose filter was chosen (the first one's when a test
    // answers; none for "All files"); when a file of that longer name is
    // there, the user is asked whether to replace it. Empty when cancelled
    // or not replaced.
    static QString getSaveFileName(
        QWidget *parent, const QString &title, const QString &proposal, const QList<FileKind> &kinds);
    // The save dialog of a copy of a file that has its name already (an
    // attachment): proposal as it is, with a filter of its type. A chosen
    // name that has no extension of its own gets the proposal's, asked
    // about as above; one that has another is the user's choice.
    static QString getSaveCopyName(QWidget *parent, const QString &title, const QString &proposal);
    // name as it is when it ends in an extension of one of kinds (in any
    // case), else with ".<the first extension of kind>" added.
    static QString withSuffix(const QString &name, const QList<FileKind> &kinds, const FileKind &kind);
    // An existing folder; empty when cancelled (answered like a file).
    static QString getExistingDirectory(QWidget *parent, const QString &title, const QString &folder);
    // A one-line text; ok tells whether it was confirmed.
    static QString getText(
        QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok);
    // Several existing files; empty when cancelled.
    static QStringList getOpenFileNames(
        QWidget *parent, const QString &title, const QString &folder, const QString &filter);
    // A message box; the button pressed, or QMessageBox::NoButton when it
    // was closed without one.
    static QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // Which button of a question Return presses (and which has the focus).
    // OnlyOnPurpose is No, and its yes is "Yes" without a mnemonic, which
    // the keyboard reaches only once the question has been active for a
    // moment (KeyboardDelay): for a question that follows a window which
    // came up by itself, amid typing, and whose yes trusts what others
    // sent.
    enum Default { YesByDefault, NoByDefault, OnlyOnPurpose };
    // A question with the buttons "&Yes" and "&No" (also Escape and the
    // close button); true only for yes. A question whose yes runs or
    // trusts what others sent has No for its default. The text is shown as
    // plain text.
    static bool question(
        QWidget *parent, const QString &title, const QString &text, Default byDefault = YesByDefault);
    // Runs a modal dialog of the program (exec()); its result code.
    static int exec(QDialog *dialog);
    // Qt's print dialog on printer, without a parent, under title; true
    // when the user chose to print (the printer then holds the choices).
    static bool print(QPrinter *printer, const QString &title);

    // Test side.
    static void startAnswering(); // empties the queue and the record
    static void stopAnswering();
    static bool isAnswering();
    static void answerColor(const QColor &color); // an invalid colour cancels
    static void answerFile(const QString &path); // open or save; empty cancels
    static void answerText(const QString &text);
    static void cancelText();
    static void answerFiles(const QStringList &paths); // empty cancels
    static void answerButton(QMessageBox::StandardButton button);
    static void answerYesNo(bool yes);
    // Answers the next print dialog; the printer is left as it was given.
    static void answerPrint(bool print);
    // The next dialog is handed to answer instead of being shown; answer
    // sets its fields and ends it with accept() or reject() (left open, it
    // counts as rejected).
    static void answerDialog(const std::function<void(QDialog *)> &answer);
    static QList<Question> questions();
    static int pendingAnswers();
    // A question that would be shown for real while answering is off goes
    // to handler first; it shows only when handler returns true. Tests set
    // one that fails at once, naming what was asked, where a prompt would
    // otherwise wait for a user who is not there. Empty: every question
    // shows.
    static void setUnansweredHandler(const std::function<bool(const Question &)> &handler);
};

#endif
