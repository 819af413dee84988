#ifndef ORVI_STORE_DUMP_FORMAT_H
#define ORVI_STORE_DUMP_FORMAT_H

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

class QIODevice;
class REQUEST;

// The export form of one document and the dump of a whole database.
//
// The export form is one line of JSON: the stored document without "_rev",
// its attachments inline as {"content_type", "data" (Base64)}. Its layout is
// a file format that other installations read, so it is written by our own
// serializer rather than by QJsonDocument: "{ " members joined by ", " " }",
// each member '"key" : value', keys in ascending order, arrays "[ a, b ]"
// (empty "[  ]"), every character outside ASCII escaped as \uXXXX, and
// floating-point numbers always with a fraction part.
class DUMP_FORMAT
{
    Q_DECLARE_TR_FUNCTIONS(IOORVI)

public:
    DUMP_FORMAT() = delete;

    // The one-line layout of value; empty and *ok false when value holds a
    // type JSON has no form for (or a number that is not finite).
    static QByteArray serialize(const QVariant &value, bool *ok = nullptr);

    // Export form of document id at rev (the current revision when rev is
    // empty), read through a request object on the settings' connection.
    static QByteArray exportJson(const QByteArray &id, const QByteArray &rev);
    // The same through the given request object. Empty when the document or
    // one of its attachments could not be read, or the map not serialised:
    // a half-exported document would import as a different document.
    static QByteArray exportJson(REQUEST *request, const QByteArray &id, const QByteArray &rev);

    // The export form of doc, its attachments given as bytes by name; empty
    // (with a message) when the map cannot be serialised.
    static QByteArray exportForm(QVariantMap doc, const QHash<QString, QByteArray> &attachments);

    // Rows of the export view, and documents, a database export reads with
    // one request.
    static constexpr int pageSize = 500;

    struct ExportResult
    {
        int written = 0;
        int failed = 0;
        int requests = 0;
        int total = 0; // rows of the view
        bool listRead = false; // every page of the view answered with its rows
        bool documentsRead = false; // every page of documents answered in time
        QString pageError; // why the page of documents that failed brought none
        // Whether the device holds the whole dump, the documents that could
        // not be exported left out.
        bool complete() const { return listRead && documentsRead; }
    };
    // Told after each document: documents done, rows of the view, the id.
    using Progress = std::function<void(int done, int total, const QByteArray &id)>;
    // Writes the dump of the database of request to device, in the order of
    // the view "all-documents-export". The view is read in pages (limit and
    // startkey); the documents of each page, with their attachments, by one
    // _bulk_get of the rows' ids and revisions, a few pages at a time, and
    // their lines written as their page comes, in the view's order. What a
    // page does not bring at the row's revision is read on its own, and so
    // is every document of a page longer than the request's reply limit; a
    // document that cannot be exported is counted in failed and leaves no
    // line. A page of the view or of documents that fails (an error, no
    // answer, no answer in the request's time-out) ends the export
    // incomplete: the device holds a short dump.
    static ExportResult exportDatabase(REQUEST *request, QIODevice *device, const Progress &progress = {});
};

#endif
