#ifndef ORVI_DOCUMENT_FORMLIST_ROWMODEL_H
#define ORVI_DOCUMENT_FORMLIST_ROWMODEL_H

#include <QStandardItemModel>

// The two-column model of the phone, e-mail and status history lists, with
// their row drag format. Two or more dragged cells travel in the list's own
// format: one QVariantMap {key0: column 0, key1: column 1} per row, back to
// back in a QDataStream of version Qt_4_8 (rows in the order they were first
// met). A single dragged cell travels as plain text. Dropped rows always go
// to the top, one after the other.
class FORMLIST_ROW_MODEL : public QStandardItemModel
{
    Q_OBJECT
public:
    struct Format
    {
        QString mimeType; // "app-orvi/phone", ...
        QString key0; // column 0
        QString key1; // column 1
        bool dateColumn0 = false; // column 0 holds a QDateTime
        bool emailColumn0 = false; // dropped text with an address goes to column 0
    };

    FORMLIST_ROW_MODEL(const Format &format, QObject *parent);

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;

    const Format &format() const { return m_format; }
    // Column 0 of a row as the document stores it.
    QVariant column0Value(const QVariant &display) const;

private:
    Format m_format;
};

#endif
