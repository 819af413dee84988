#ifndef ORVI_EXPORT_DOCUMENTEXPORT_H
#define ORVI_EXPORT_DOCUMENTEXPORT_H

#include <QByteArray>
#include <QCoreApplication>
#include <QVariantMap>

// One document with its attachments to a JSON file (the export form of the
// store) and back into a database, linked under a parent.
//
// The file decides what is written, so an import is checked first: ids of
// the server's own documents ("_...") and doctypes the program does not
// know are refused, an existing document is overwritten only when it is of
// the file's doctype and the user's zones grant it, and relation lists in
// the file are not turned into links. Every write's answer is checked.
class DOCUMENTEXPORT
{
    Q_DECLARE_TR_FUNCTIONS(DOCUMENTEXPORT)

public:
    DOCUMENTEXPORT() = delete;

    static void exportDocument(const QByteArray &id, const QByteArray &rev = QByteArray());
    static void importDocument(const QByteArray &parentId, const QByteArray &parentDoctype);

private:
    static void storeNew(QVariantMap doc, const QByteArray &parentId, const QByteArray &parentDoctype);
    static void store(QVariantMap doc, const QByteArray &parentId, const QByteArray &parentDoctype);
    static void checkAnswer(const QVariantMap &answer, const QByteArray &id);
    static void rememberFolder(const QString &fileName);
};

#endif
