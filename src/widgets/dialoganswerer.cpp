#include "widgets/dialoganswerer.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPushButton>

namespace {

struct Answer
{
    int kind; // DialogAnswerer::Kind; OpenFile also serves SaveFile
    QVariant value;
    bool ok = true;
    std::function<void(QDialog *)> dialog;
};

bool s_answering = false;
QList<Answer> s_answers;
QList<DialogAnswerer::Question> s_questions;
std::function<bool(const DialogAnswerer::Question &)> s_unanswered;

// Whether a question may be shown to the user (answering is off).
bool mayShow(DialogAnswerer::Kind kind, const QString &title, const QVariant &initial = QVariant())
{
    return !s_unanswered || s_unanswered({ kind, title, initial });
}

// Takes the next queued answer when it is of the kind asked; false means
// cancelled.
bool takeAnswer(DialogAnswerer::Kind kind, const QString &title, const QVariant &initial, QVariant *value,
                std::function<void(QDialog *)> *dialog = nullptr)
{
    s_questions.append({ kind, title, initial });
    const int queuedKind = kind == DialogAnswerer::SaveFile ? int(DialogAnswerer::OpenFile) : int(kind);
    if (s_answers.isEmpty() || s_answers.first().kind != queuedKind)
        return false;
    const Answer answer = s_answers.takeFirst();
    *value = answer.value;
    if (dialog)
        *dialog = answer.dialog;
    return answer.ok;
}

} // namespace

QColor DialogAnswerer::getColor(const QColor &initial, QWidget *parent, const QString &title)
{
    if (s_answering) {
        QVariant value;
        if (!takeAnswer(Color, title, initial, &value))
            return QColor();
        return value.value<QColor>();
    }
    if (!mayShow(Color, title, initial))
        return QColor();
    return QColorDialog::getColor(initial, parent, title, QColorDialog::DontUseNativeDialog);
}

QString DialogAnswerer::getOpenFileName(
    QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    if (s_answering) {
        QVariant value;
        if (!takeAnswer(OpenFile, title, folder, &value))
            return QString();
        return value.toString();
    }
    if (!mayShow(OpenFile, title, folder))
        return QString();
    return QFileDialog::getOpenFileName(
        parent, title, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString DialogAnswerer::getSaveFileName(
    QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    if (s_answering) {
        QVariant value;
        if (!takeAnswer(SaveFile, title, folder, &value))
            return QString();
        return value.toString();
    }
    if (!mayShow(SaveFile, title, folder))
        return QString();
    return QFileDialog::getSaveFileName(
        parent, title, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString DialogAnswerer::getExistingDirectory(QWidget *parent, const QString &title, const QString &folder)
{
    if (s_answering) {
        QVariant value;
        if (!takeAnswer(OpenFile, title, folder, &value))
            return QString();
        return value.toString();
    }
    if (!mayShow(OpenFile, title, folder))
        return QString();
    return QFileDialog::getExistingDirectory(
        parent, title, folder, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

QString DialogAnswerer::getText(
    QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok)
{
    if (s_answering) {
        QVariant value;
        const bool confirmed = takeAnswer(Text, title, text, &value);
        if (ok)
            *ok = confirmed;
        return confirmed ? value.toString() : QString();
    }
    if (!mayShow(Text, title, text)) {
        if (ok)
            *ok = false;
        return QString();
    }
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

QStringList DialogAnswerer::getOpenFileNames(
    QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    if (s_answering) {
        QVariant value;
        if (!takeAnswer(OpenFiles, title, folder, &value))
            return QStringList();
        return value.toStringList();
    }
    if (!mayShow(OpenFiles, title, folder))
        return QStringList();
    return QFileDialog::getOpenFileNames(
        parent, title, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QMessageBox::StandardButton DialogAnswerer::message(QMessageBox::Icon icon, QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons)
{
    if (s_answering) {
        QVariant value;
        if (!takeAnswer(Message, title, text, &value))
            return QMessageBox::NoButton;
        return QMessageBox::StandardButton(value.toInt());
    }
    if (!mayShow(Message, title, text))
        return QMessageBox::NoButton;
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    const int pressed = box.exec();
    return QMessageBox::StandardButton(pressed);
}

bool DialogAnswerer::question(QWidget *parent, const QString &title, const QString &text)
{
    if (s_answering) {
        QVariant value;
        return takeAnswer(YesNo, title, text, &value) && value.toBool();
    }
    if (!mayShow(YesNo, title, text))
        return false;
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes
        = box.addButton(QCoreApplication::translate("DialogAnswerer", "&Yes"), QMessageBox::YesRole);
    QPushButton *no
        = box.addButton(QCoreApplication::translate("DialogAnswerer", "&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int DialogAnswerer::exec(QDialog *dialog)
{
    if (s_answering) {
        QVariant value;
        std::function<void(QDialog *)> answer;
        if (!takeAnswer(Dialog, dialog->windowTitle(), dialog->objectName(), &value, &answer) || !answer) {
            dialog->reject();
            return QDialog::Rejected;
        }
        dialog->setResult(QDialog::Rejected);
        answer(dialog);
        return dialog->result();
    }
    if (!mayShow(Dialog, dialog->windowTitle(), dialog->objectName())) {
        dialog->reject();
        return QDialog::Rejected;
    }
    return dialog->exec();
}

bool DialogAnswerer::print(QPrinter *printer, const QString &title)
{
    if (s_answering) {
        QVariant value;
        return takeAnswer(Print, title, QVariant(), &value) && value.toBool();
    }
    if (!mayShow(Print, title))
        return false;
    QPrintDialog dialog(printer);
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

void DialogAnswerer::startAnswering()
{
    s_answering = true;
    s_answers.clear();
    s_questions.clear();
}

void DialogAnswerer::stopAnswering()
{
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
    s_answers.append({ Message, int(button), true, {} });
}

void DialogAnswerer::answerYesNo(bool yes)
{
    s_answers.append({ YesNo, yes, true, {} });
}

void DialogAnswerer::answerPrint(bool print)
{
    s_answers.append({ Print, print, true, {} });
}

void DialogAnswerer::answerDialog(const std::function<void(QDialog *)> &answer)
{
    s_answers.append({ Dialog, QVariant(), true, answer });
}

QList<DialogAnswerer::Question> DialogAnswerer::questions()
{
    return s_questions;
}

int DialogAnswerer::pendingAnswers()
{
    return s_answers.size();
}

void DialogAnswerer::setUnansweredHandler(const std::function<bool(const Question &)> &handler)
{
    s_unanswered = handler;
}
