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

    // Asks for the file name (starting at start); empty when cancelled.
    static QString askFileName(const QString &start);
    // The chosen name with ".odt" appended unless it ends so (in any case).
    static QString withSuffix(const QString &name);
    // Writes document to name as ODF text and starts the word processor
    // ("lowriter", found on the search path, detached, no shell) with the
    // file's full path as its one argument; without "lowriter", "soffice"
    // with "--writer" before the path. A failed write is reported
    // naming the file and starts nothing; so is a word processor that
    // cannot start. True when both worked.
    static bool saveAndOpen(const QTextDocument &document, const QString &name, QWidget *parent);
    // The character format of the rendered texts: Arial of pointSize and
    // weight.
    static QTextCharFormat fontFormat(int pointSize, int weight);
};

#endif
