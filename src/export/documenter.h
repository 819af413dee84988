#ifndef ORVI_EXPORT_DOCUMENTER_H
#define ORVI_EXPORT_DOCUMENTER_H

#include "widgets/safetextdocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTextCharFormat>
#include <QVariantMap>

class QTextCursor;

// Renders documents as one rich text for printing, for ODF text files and
// for mail bodies. Made on the caller's stack for one action: either one
// setData(), or addId() once per document (an id already rendered is left
// out, without a request); then one of print(), saveAs() or toHtml().
//
// Each document is appended at the end of the text, whole, followed by two
// empty paragraphs, so documents stand in the order they were added.
class DOCUMENTER : public QObject
{
    Q_OBJECT
public:
    explicit DOCUMENTER(QObject *parent = nullptr);
    ~DOCUMENTER() override;

    void setData(const QVariantMap &doc);
    void addId(const QByteArray &id);
    void setId(const QByteArray &id);

    void print();
    void saveAs();
    QString toHtml() const;

    const QTextDocument &textDocument() const { return document; }

    static QString statusText(const QString &key);
    static QString titleText(const QVariantMap &doc);
    static QString addressText(const QVariantMap &doc);
    static QString descriptionHtml(const QVariantMap &doc);
    static QString dateText(const QDateTime &value);
    static QString hoursText(const QDateTime &from, const QDateTime &to);

private:
    void clear();
    // Renders one document map at the end of the text (documenter_render.cpp).
    void addData(const QVariantMap &doc);
    void addPhoto(QTextCursor &cursor, const QVariantMap &doc);
    void addMap(QTextCursor &cursor, const QVariantMap &doc);
    void addEntries(QTextCursor &cursor, const QVariantMap &doc, const QString &key, const QString &label);
    void addTimetrack(QTextCursor &cursor, const QVariantList &entries);
    QString addImage(const QImage &image);

    // Descriptions of other members go into it as HTML.
    SafeTextDocument document;
    QTextCharFormat titleFormat;
    QTextCharFormat valueFormat;
    QTextCharFormat labelFormat;
    QTextCharFormat boldValueFormat;
    QSet<QByteArray> rendered;
    int images = 0;
};

#endif
