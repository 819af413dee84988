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

    // An invalid colour when cancelled.
    static QColor getColor(const QColor &initial, QWidget *parent, const QString &title);
    // An empty name when cancelled.
    static QString getOpenFileName(
        QWidget *parent, const QString &title, const QString &folder, const QString &filter);
    static QString getSaveFileName(
        QWidget *parent, const QString &title, const QString &folder, const QString &filter);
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
    // A question with the buttons "&Yes" (the default) and "&No" (also
    // Escape and the close button); true only for "&Yes". The text is shown
    // as plain text.
    static bool question(QWidget *parent, const QString &title, const QString &text);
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
