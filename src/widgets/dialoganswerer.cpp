#include "widgets/dialoganswerer.h"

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

namespace {

QString filterOf(const DialogAnswerer::FileKind &kind)
{
    QStringList patterns;
    for (const QString &suffix : kind.suffixes)
        patterns.append(QStringLiteral("*.") + suffix);
    return QStringLiteral("%1 (%2)").arg(kind.description, patterns.join(QLatin1Char(' ')));
}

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
    filters.append(QCoreApplication::translate("DialogAnswerer", "All files (*)"));

    QString chosen;
    DialogAnswerer::FileKind chosenKind = kinds.value(0);
    if (s_answering) {
        QVariant value;
        if (!takeAnswer(DialogAnswerer::SaveFile, title, proposed, &value))
            return QString();
        chosen = value.toString();
    } else {
        if (!mayShow(DialogAnswerer::SaveFile, title, proposed))
            return QString();
        QString selected = filters.first();
        chosen = QFileDialog::getSaveFileName(parent, title, proposed, filters.join(QStringLiteral(";;")),
            &selected, QFileDialog::DontUseNativeDialog);
        const int index = filters.indexOf(selected);
        chosenKind = index >= 0 && index < kinds.size() ? kinds.at(index) : DialogAnswerer::FileKind();
    }
    if (chosen.isEmpty())
        return QString();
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
    if (name.isEmpty() || kind.suffixes.isEmpty() || hasSuffixOf(name, kinds))
        return name;
    return name + QLatin1Char('.') + kind.suffixes.first();
}

QString DialogAnswerer::getSaveFileName(
    QWidget *parent, const QString &title, const QString &proposal, const QList<FileKind> &kinds)
{
    return askSaveName(parent, title, withSuffix(proposal, kinds, kinds.value(0)), kinds,
        [&kinds](const QString &chosen, const FileKind &kind) { return withSuffix(chosen, kinds, kind); });
}

QString DialogAnswerer::getSaveCopyName(QWidget *parent, const QString &title, const QString &proposal)
{
    QList<FileKind> kinds;
    const QString suffix = extensionOf(proposal);
    if (!suffix.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(proposal, QMimeDatabase::MatchExtension);
        QString description = type.isDefault() ? QString() : type.comment();
        if (description.isEmpty())
            description = QCoreApplication::translate("DialogAnswerer", "%1 files").arg(suffix.toUpper());
        kinds.append({ description, { suffix } });
    }
    return askSaveName(parent, title, proposal, kinds, [](const QString &chosen, const FileKind &kind) {
        if (kind.suffixes.isEmpty() || !extensionOf(chosen).isEmpty())
            return chosen;
        return chosen + QLatin1Char('.') + kind.suffixes.first();
    });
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
