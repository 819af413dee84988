#ifndef ORVI_TESTS_READINGFIXTURES_H
#define ORVI_TESTS_READINGFIXTURES_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class MailMessage;

// Small messages shaped as other programs write them, each with what a
// reader shows of it: the subject, the body texts in their order (subtype
// and text, trimmed) and the names of the parts listed as attachments.
// The mail layer's test reads them through the parser, the viewer's test
// through the server, the store and the viewer's page.
namespace ReadingFixtures {

struct Reading
{
    const char *name;
    QByteArray raw;
    QString subject;
    QList<QPair<QByteArray, QString>> texts;
    QStringList attachments;
    // Whether the server's structure of the message (the way of a message
    // above the download size) shows it so too; a multipart whose
    // delimiter never comes is taken apart by the server itself.
    bool fromStructure = true;
};

QList<Reading> readings();
// The texts of a reading as "subtype: text", and those a message shows
// (line ends as LF, trimmed).
QStringList texts(const Reading &reading);
QStringList shownTexts(const MailMessage &message);

// Messages whose structure costs a reader: multiparts nested depth deep
// around the text "hello" (subject "Deep <depth>"), each delimiter line
// "--" before the boundary after (blanks before it, a dash or blanks after
// it, as some readers take a delimiter and others not), and a multipart of
// count texts "part 1", "part 2", ... (subject "Parts <count>").
QByteArray nestedMultiparts(
    int depth, const QByteArray &before = QByteArray(), const QByteArray &after = QByteArray());
QByteArray manyParts(int count);

} // namespace ReadingFixtures

#endif
