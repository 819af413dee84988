#ifndef ORVI_STORE_DUMP_FORMAT_H
#define ORVI_STORE_DUMP_FORMAT_H

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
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

    // Documents a database export reads with one request.
    static constexpr int pageSize = 200;

    struct ExportResult
    {
        int written = 0;
        int failed = 0;
        int requests = 0;
        int total = 0; // rows of the view
        bool listRead = false; // the view answered with its rows
    };
    // Told after each document read: documents done, rows of the view, the id.
    using Progress = std::function<void(int done, int total, const QByteArray &id)>;
    // Writes the dump of the database of request to device, in the order of
    // the view "all-documents-export". The documents with their attachments
    // are read in pages in id order and their lines held in a temporary
    // file until written in the view's order; what those pages miss is read
    // by keys, then one by one. A document that cannot be exported is
    // counted in failed and leaves no line.
    static ExportResult exportDatabase(REQUEST *request, QIODevice *device, const Progress &progress = {});
};

#endif
