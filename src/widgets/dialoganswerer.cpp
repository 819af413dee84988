/*
 * Funnels the modal questions through ask(), which takes one of two routes: while answering is on,
 * it records the question and takes the next queued answer; otherwise it lets a handler veto the
 * question and then runs a real Qt dialog. The flag, the queue, the record and the handler are
 * file-wide and unlocked, so they belong to one thread. startAnswering() has to come before the
 * answers are queued, because it empties the queue. The two save functions share askSaveName(),
 * which can ask a second, yes/no question and so use up a second answer.
 */
#include "widgets/dialoganswerer.h"

#include "widgets/keyboarddelay.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMimeDatabase>
#include <QPrintDialog>
#include <QPushButton>

#include <optional>

namespace {

// One queued reply. The answer functions fill it by position in braces, so the order of the fields
// matters.
struct Answer
{
    int kind; // DialogAnswerer::Kind; OpenFile also serves SaveFile
    QVariant value;
    // False stands for a cancelled dialog; such an answer still takes its place in the queue.
    bool ok = true;
    std::function<void(QDialog *)> dialog;
};

bool s_answering = false;
QList<Answer> s_answers;
QList<DialogAnswerer::Question> s_questions;
std::function<bool(const DialogAnswerer::Question &)> s_unanswered;

// Whether a question may be shown to the user (answering is off).
bool mayShow(DialogAnswerer::Kind kind, const QString &title, const QVariant &initial)
{
    return !s_unanswered || s_unanswered({ kind, title, initial });
}

// Takes the next queued answer when it is of the kind asked; false means
// cancelled.
bool takeAnswer(DialogAnswerer::Kind kind, const QString &title, const QVariant &initial, Answer *taken)
{
    // Recorded before the queue is looked at, so a question that finds no answer shows up in
    // questions() too, with SaveFile kept as its kind.
    s_questions.append({ kind, title, initial });
    const int queuedKind = kind == DialogAnswerer::SaveFile ? int(DialogAnswerer::OpenFile) : int(kind);
    // On a mismatch the queue stays as it is: with Text then YesNo queued, a YesNo question counts
    // as cancelled and both answers remain for later questions.
    if (s_answers.isEmpty() || s_answers.first().kind != queuedKind)
        return false;
    *taken = s_answers.takeFirst();
    return taken->ok;
}

// Asks one question. While answering, answered(the next queued answer)
// is the result, none when the queue holds no answer of this kind or the
// answer cancels; else shown() asks the user, once the question may be
// shown (none when not).
template <typename T, typename Answered, typename Show>
T ask(DialogAnswerer::Kind kind, const QString &title, const QVariant &initial, const T &none,
    Answered answered, Show shown)
{
    if (s_answering) {
        Answer answer;
        if (!takeAnswer(kind, title, initial, &answer))
            return none;
        // The answer is a local copy already off the queue, so a dialog function run here may lead
        // to further questions, which take the answers behind it.
        return answered(answer);
    }
    if (!mayShow(kind, title, initial))
        return none;
    return shown();
}

// The same for a question whose queued answer holds the result itself; a
// T() when cancelled.
template <typename T, typename Show>
T ask(DialogAnswerer::Kind kind, const QString &title, const QVariant &initial, Show shown)
{
    // value<T>() also gives a default T when the stored value can't be converted, which looks the
    // same to the caller as cancelling.
    return ask<T>(
        kind, title, initial, T(), [](const Answer &answer) { return answer.value.value<T>(); }, shown);
}

} // namespace

QColor DialogAnswerer::getColor(const QColor &initial, QWidget *parent, const QString &title)
{
    return ask<QColor>(Color, title, initial,
        [&] { return QColorDialog::getColor(initial, parent, title, QColorDialog::DontUseNativeDialog); });
}

QString DialogAnswerer::getOpenFileName(
    QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    return ask<QString>(OpenFile, title, folder, [&] {
        return QFileDialog::getOpenFileName(
            parent, title, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
    });
}

namespace {

// The suffixes "jpg" and "jpeg" under "Photos" give "Photos (*.jpg *.jpeg)", the form in which
// Qt's file dialog reads its patterns.
QString filterOf(const DialogAnswerer::FileKind &kind)
{
    QStringList patterns;
    for (const QString &suffix : kind.suffixes)
        patterns.append(QStringLiteral("*.") + suffix);
    return QStringLiteral("%1 (%2)").arg(kind.description, patterns.join(QLatin1Char(' ')));
}

// The dot is part of the comparison: "data.JSON" matches "json", "myjson" does not. Comparing the
// end of the name also lets a suffix hold a dot itself, as "tar.gz" does.
bool hasSuffixOf(const QString &name, const QList<DialogAnswerer::FileKind> &kinds)
{
    for (const DialogAnswerer::FileKind &kind : kinds) {
        for (const QString &suffix : kind.suffixes) {
            if (name.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

// The extension of a file name; a dot at its end, or a blank after the
// dot ("Acme Inc. offer"), is none.
QString extensionOf(const QString &name)
{
    // suffix() is what follows the last dot: "offer.pdf" gives "pdf", "offer." gives nothing, and
    // "Acme Inc. offer" gives " offer", which the blank rules out.
    const QString suffix = QFileInfo(name).suffix();
    return suffix.contains(QLatin1Char(' ')) ? QString() : suffix;
}

// The save dialog of both kinds of save: named(chosen, kind) is the name
// that the chosen one becomes when kind's filter was chosen (an empty kind
// for "All files").
QString askSaveName(QWidget *parent, const QString &title, const QString &proposed,
    const QList<DialogAnswerer::FileKind> &kinds,
    const std::function<QString(const QString &, const DialogAnswerer::FileKind &)> &named)
{
    QStringList filters;
    for (const DialogAnswerer::FileKind &kind : kinds)
        filters.append(filterOf(kind));
    // Added last, so that the positions before it match those in kinds; it also keeps
    // filters.first() valid when kinds is empty.
    filters.append(QCoreApplication::translate("DialogAnswerer", "All files (*)"));

    // A queued answer never runs the dialog code below, so this first kind then stands; value(0)
    // gives an empty kind when there is none.
    DialogAnswerer::FileKind chosenKind = kinds.value(0);
    const QString chosen = ask<QString>(DialogAnswerer::SaveFile, title, proposed, [&] {
        QString selected = filters.first();
        const QString name = QFileDialog::getSaveFileName(parent, title, proposed,
            filters.join(QStringLiteral(";;")), &selected, QFileDialog::DontUseNativeDialog);
        const int index = filters.indexOf(selected);
        // With two kinds, positions 0 and 1 are theirs and 2 is "All files", which gets the empty
        // kind, as does a filter that isn't found (-1).
        chosenKind = index >= 0 && index < kinds.size() ? kinds.at(index) : DialogAnswerer::FileKind();
        return name;
    });
    // Leaves before named() runs, which could otherwise turn a cancelled, empty name into a bare
    // ".pdf".
    if (chosen.isEmpty())
        return QString();
    // Typing "offer" may yield "offer.json" here. If that file exists, the question below is asked
    // as YesNo, so a test needs an answerYesNo() after its answerFile(); without one the save
    // counts as cancelled.
    const QString name = named(chosen, chosenKind);
    // The dialog asked about replacing the name as typed, not this one.
    if (name != chosen && QFileInfo::exists(name)
        && !DialogAnswerer::question(parent, title,
            QCoreApplication::translate("DialogAnswerer", "%1 already exists.\nDo you want to replace it?")
                .arg(QDir::toNativeSeparators(name))))
        return QString();
    return name;
}

} // namespace

QString DialogAnswerer::withSuffix(const QString &name, const QList<FileKind> &kinds, const FileKind &kind)
{
    // Checks against all of kinds, not just kind: with JSON and CSV on offer, "a.csv" stays as it
    // is under the JSON filter. The empty-suffix test also guards first() below.
    if (name.isEmpty() || kind.suffixes.isEmpty() || hasSuffixOf(name, kinds))
        return name;
    return name + QLatin1Char('.') + kind.suffixes.first();
}

QString DialogAnswerer::getSaveFileName(
    QWidget *parent, const QString &title, const QString &proposal, const QList<FileKind> &kinds)
{
    // Capturing kinds by reference is enough, since askSaveName() calls the function before it
    // returns and doesn't keep it.
    return askSaveName(parent, title, withSuffix(proposal, kinds, kinds.value(0)), kinds,
        [&kinds](const QString &chosen, const FileKind &kind) { return withSuffix(chosen, kinds, kind); });
}

QString DialogAnswerer::getSaveCopyName(QWidget *parent, const QString &title, const QString &proposal)
{
    QList<FileKind> kinds;
    const QString suffix = extensionOf(proposal);
    if (!suffix.isEmpty()) {
        // MatchExtension goes by the name alone, so the proposal need not exist as a file.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(proposal, QMimeDatabase::MatchExtension);
        // The default type means that the extension is unknown; the description then falls back to
        // the suffix in capitals, such as "XYZ files".
        QString description = type.isDefault() ? QString() : type.comment();
        if (description.isEmpty())
            description = QCoreApplication::translate("DialogAnswerer", "%1 files").arg(suffix.toUpper());
        kinds.append({ description, { suffix } });
    }
    // For the proposal "scan.pdf", "copy" becomes "copy.pdf" while "copy.txt" stays. Under "All
    // files", or when the proposal has no extension, the kind is empty and the name is left alone.
    return askSaveName(parent, title, proposal, kinds, [](const QString &chosen, const FileKind &kind) {
        if (kind.suffixes.isEmpty() || !extensionOf(chosen).isEmpty())
            return chosen;
        return chosen + QLatin1Char('.') + kind.suffixes.first();
    });
}

QString DialogAnswerer::getExistingDirectory(QWidget *parent, const QString &title, const QString &folder)
{
    // Asked as OpenFile, so answerFile() serves folders as well.
    return ask<QString>(OpenFile, title, folder, [&] {
        return QFileDialog::getExistingDirectory(
            parent, title, folder, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    });
}

QString DialogAnswerer::getText(
    QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok)
{
    // Cleared first because ask() returns without touching ok when no answer fits or the handler
    // refuses the question.
    if (ok)
        *ok = false;
    return ask<QString>(
        Text, title, text, QString(),
        [ok](const Answer &answer) {
            // Set even for an empty text, which is how a caller tells a confirmed empty line from
            // a cancelled one.
            if (ok)
                *ok = true;
            return answer.value.toString();
        },
        [&] { return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok); });
}

QStringList DialogAnswerer::getOpenFileNames(
    QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    return ask<QStringList>(OpenFiles, title, folder, [&] {
        return QFileDialog::getOpenFileNames(
            parent, title, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
    });
}

QMessageBox::StandardButton DialogAnswerer::message(QMessageBox::Icon icon, QWidget *parent,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons)
{
    return ask<QMessageBox::StandardButton>(
        Message, title, text, QMessageBox::NoButton,
        [](const Answer &answer) { return QMessageBox::StandardButton(answer.value.toInt()); },
        [&] {
            QMessageBox box(icon, title, text, buttons, parent);
            // The default, Qt::AutoText, would render a text that looks like HTML as markup.
            box.setTextFormat(Qt::PlainText);
            const int pressed = box.exec();
            return QMessageBox::StandardButton(pressed);
        });
}

// The record keeps title and text but not byDefault, so questions() can't tell which button was
// the default.
bool DialogAnswerer::question(QWidget *parent, const QString &title, const QString &text, Default byDefault)
{
    return ask<bool>(YesNo, title, text, [&] {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        // A message box presses the button of a mnemonic for its bare letter,
        // without Alt.
        const bool onPurpose = byDefault == OnlyOnPurpose;
        QPushButton *yes = box.addButton(onPurpose ? QCoreApplication::translate("DialogAnswerer", "Yes")
                                                   : QCoreApplication::translate("DialogAnswerer", "&Yes"),
            QMessageBox::YesRole);
        QPushButton *no
            = box.addButton(QCoreApplication::translate("DialogAnswerer", "&No"), QMessageBox::NoRole);
        // NoByDefault and OnlyOnPurpose both end up with No here; only the latter also gets the
        // keyboard guard.
        box.setDefaultButton(byDefault == YesByDefault ? yes : no);
        // Escape and closing the window count as No, so neither can be taken for consent.
        box.setEscapeButton(no);
        if (onPurpose)
            KeyboardDelay::guard(yes, no);
        box.exec();
        // Both buttons are custom ones, so the result of exec() is no StandardButton; the clicked
        // button itself is compared.
        return box.clickedButton() == yes;
    });
}

int DialogAnswerer::exec(QDialog *dialog)
{
    // No result: the dialog was not shown, nor answered by a function.
    const std::optional<int> result = ask<std::optional<int>>(
        Dialog, dialog->windowTitle(), dialog->objectName(), std::nullopt,
        [dialog](const Answer &answer) -> std::optional<int> {
            if (!answer.dialog)
                return std::nullopt;
            // Clears a result left from an earlier run, so that a dialog which the function leaves
            // open reads as rejected.
            dialog->setResult(QDialog::Rejected);
            answer.dialog(dialog);
            return dialog->result();
        },
        [dialog]() -> std::optional<int> { return dialog->exec(); });
    // Tests whether there is a result, not its value: Rejected is 0 and still returns here.
    if (result)
        return *result;
    // Takes the dialog through its own reject(), so code that hangs on its rejection runs as it
    // would after a user's cancel.
    dialog->reject();
    return QDialog::Rejected;
}

bool DialogAnswerer::print(QPrinter *printer, const QString &title)
{
    return ask<bool>(Print, title, QVariant(), [&] {
        QPrintDialog dialog(printer);
        dialog.setWindowTitle(title);
        return dialog.exec() == QDialog::Accepted;
    });
}

void DialogAnswerer::startAnswering()
{
    // The handler set by setUnansweredHandler() stays, though it isn't consulted while answering
    // is on.
    s_answering = true;
    s_answers.clear();
    s_questions.clear();
}

void DialogAnswerer::stopAnswering()
{
    // The record survives until the next startAnswering(), but leftover answers go, so
    // pendingAnswers() has to be read before this call.
    s_answering = false;
    s_answers.clear();
}

bool DialogAnswerer::isAnswering()
{
    return s_answering;
}

void DialogAnswerer::answerColor(const QColor &color)
{
    s_answers.append({ Color, QVariant::fromValue(color), color.isValid(), {} });
}

void DialogAnswerer::answerFile(const QString &path)
{
    s_answers.append({ OpenFile, path, !path.isEmpty(), {} });
}

void DialogAnswerer::answerText(const QString &text)
{
    s_answers.append({ Text, text, true, {} });
}

void DialogAnswerer::cancelText()
{
    s_answers.append({ Text, QVariant(), false, {} });
}

void DialogAnswerer::answerFiles(const QStringList &paths)
{
    s_answers.append({ OpenFiles, paths, !paths.isEmpty(), {} });
}

void DialogAnswerer::answerButton(QMessageBox::StandardButton button)
{
    // Stored as an int because message() reads it back with toInt().
    s_answers.append({ Message, int(button), true, {} });
}

void DialogAnswerer::answerYesNo(bool yes)
{
    // A no is a given answer with the value false, not a cancelled one; question() returns false
    // for both.
    s_answers.append({ YesNo, yes, true, {} });
}

void DialogAnswerer::answerPrint(bool print)
{
    s_answers.append({ Print, print, true, {} });
}

void DialogAnswerer::answerDialog(const std::function<void(QDialog *)> &answer)
{
    // An empty function leaves exec() without a result, and the dialog is rejected.
    s_answers.append({ Dialog, QVariant(), true, answer });
}

QList<DialogAnswerer::Question> DialogAnswerer::questions()
{
    return s_questions;
}

int DialogAnswerer::pendingAnswers()
{
    // Above zero after a run, it means that the program asked fewer questions than expected, or
    // one of another kind than the first in the queue.
    return s_answers.size();
}

void DialogAnswerer::setUnansweredHandler(const std::function<bool(const Question &)> &handler)
{
    s_unanswered = handler;
}
