#ifndef ORVI_EXPORT_ODTOUTPUT_H
#define ORVI_EXPORT_ODTOUTPUT_H

#include <QCoreApplication>
#include <QString>
#include <QTextCharFormat>

class QTextDocument;
class QWidget;

// Saving a rendered text as ODF text and opening it in the word processor,
// shared by the document renderer and the project summary.
class ODT_OUTPUT
{
    Q_DECLARE_TR_FUNCTIONS(ODT_OUTPUT)

public:
    ODT_OUTPUT() = delete;

    // Asks for the file name, proposing start (a path or a bare name) with
    // ".odt"; the chosen name has it too. Empty when cancelled.
    static QString askFileName(const QString &start);
    // The chosen name with ".odt" appended unless it ends so (in any case).
    static QString withSuffix(const QString &name);
    // Writes document to name as ODF text and has the desktop open the file
    // with its program for the type (QDesktopServices, that is xdg-open). A
    // failed write is reported as an error naming the file and opens
    // nothing; a saved file that the desktop could not open is told as a
    // notice with its place. True when both worked.
    static bool saveAndOpen(const QTextDocument &document, const QString &name, QWidget *parent);
    // The character format of the rendered texts: Arial of pointSize and
    // weight.
    static QTextCharFormat fontFormat(int pointSize, int weight);
};

#endif
