#ifndef ORVI_WIDGETS_DESKTOPOPENER_H
#define ORVI_WIDGETS_DESKTOPOPENER_H

#include "widgets/dialoganswerer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <functional>

class QUrl;
class QWidget;

// Opens bytes that come from outside the program (attachments of documents
// and of mail, versions of file documents) with the desktop's program for
// their type. Every path that hands such bytes to the desktop goes through
// open(). What the desktop would run rather than show (a program, a script,
// a desktop entry) is written and opened only when the user agrees; the
// question is the start-up's (setQuestion()), and until one is set such a
// file is not opened at all. GUI thread only.
class DesktopOpener
{
    Q_DECLARE_TR_FUNCTIONS(DesktopOpener)

public:
    // Shows a yes/no question modally, with the default button asked for,
    // and answers true for yes (DialogAnswerer::question()).
    using Question = std::function<bool(
        QWidget *parent, const QString &title, const QString &text, DialogAnswerer::Default byDefault)>;
    static void setQuestion(const Question &question);
    // Makes open() the way the request client opens attachments
    // (REQUEST::setAttachmentOpener()); the start-up and the tests call it.
    static void install();

    // Writes bytes under the bare form of name (REQUEST::safeFileName,
    // "attachment" when nothing is left) into the private folder of the
    // process and hands that file to the desktop. Each opening gets a file
    // of its own: when that name is taken already (by an earlier opening,
    // whose viewer may still show it), the file goes into a new private
    // folder inside it, under the same name. True when it was handed over;
    // false when the user declined or the file could not be written, which
    // has been told.
    static bool open(const QString &name, const QByteArray &bytes, QWidget *parent = nullptr);

    // Hands a link that others wrote (a description's link) to the
    // desktop. A local file ("file:") is opened only when it is a plain
    // file or a folder, and what the desktop would run only when the user
    // agrees, as open() asks; every other address goes as it is. True when
    // it was handed over.
    static bool openLink(const QUrl &link, QWidget *parent = nullptr);

    // Whether the desktop would run a file of this name and content rather
    // than show it.
    static bool isProgram(const QString &name, const QByteArray &bytes);

private:
    // Asks whether the file of this name, which the desktop would run, may
    // be opened, with No for the default: Enter or Space does not run it.
    // No question set: no.
    static bool mayRun(const QString &name, QWidget *parent);
};

#endif
