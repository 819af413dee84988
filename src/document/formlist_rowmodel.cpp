/*
 * Holds two-column rows and carries them through drag and drop. mimeData() packs rows as key maps
 * and dropMimeData() unpacks them with the same Format and stream version, so models with the same
 * mime type and keys can exchange rows. column0Value() gives column 0 its stored type on both
 * sides, and FORMLIST_PAIRS uses it when loading. Plain text is accepted too, as a new row with
 * one cell filled.
 */
#include "document/formlist_rowmodel.h"

#include <QDataStream>
#include <QDateTime>
#include <QMimeData>
#include <QRegularExpression>

FORMLIST_ROW_MODEL::FORMLIST_ROW_MODEL(const Format &format, QObject *parent)
    : QStandardItemModel(parent), m_format(format)
{
}

QStringList FORMLIST_ROW_MODEL::mimeTypes() const
{
    return { m_format.mimeType, QStringLiteral("text/plain") };
}

QVariant FORMLIST_ROW_MODEL::column0Value(const QVariant &display) const
{
    if (m_format.dateColumn0)
        return display.toDateTime();
    return display.toString();
}

QMimeData *FORMLIST_ROW_MODEL::mimeData(const QModelIndexList &indexes) const
{
    auto *mime = new QMimeData;
    if (indexes.size() == 1) {
        const QVariant value = indexes.first().data(Qt::DisplayRole);
        mime->setText(value.userType() == QMetaType::QDateTime ? value.toDateTime().toString(Qt::ISODate)
                                                               : value.toString());
        return mime;
    }
    QList<int> rows;
    // Both cells of a row count once: cells (2,0), (2,1) and (0,0) give the rows 2, 0.
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Must equal the version set in dropMimeData(), or the maps could be read in a different
    // layout from the one written.
    stream.setVersion(QDataStream::Qt_4_8);
    for (const int row : qAsConst(rows)) {
        QVariantMap map;
        map.insert(m_format.key0, column0Value(index(row, 0).data(Qt::DisplayRole)));
        map.insert(m_format.key1, index(row, 1).data(Qt::DisplayRole).toString());
        stream << map;
    }
    mime->setData(m_format.mimeType, bytes);
    return mime;
}

// The target row, column and parent are ignored, so a drop onto a cell makes a top-level row and
// not a child, which FORMLIST_PAIRS::value() would not read.
bool FORMLIST_ROW_MODEL::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &)
{
    if (action == Qt::IgnoreAction || !data)
        return false;
    const QByteArray own = data->data(m_format.mimeType);
    if (!own.isEmpty()) {
        QDataStream stream(own);
        stream.setVersion(QDataStream::Qt_4_8);
        // Each row pushes the previous one down, so A, B, C in the stream stand as C, B, A from
        // the top. A map that cannot be read ends the loop, and the rows before it stay.
        while (!stream.atEnd()) {
            QVariantMap map;
            stream >> map;
            if (stream.status() != QDataStream::Ok)
                break;
            insertRow(0);
            setData(index(0, 0), column0Value(map.value(m_format.key0)), Qt::EditRole);
            setData(index(0, 1), map.value(m_format.key1).toString(), Qt::EditRole);
        }
        return true;
    }
    const QString text = data->text();
    if (!text.isEmpty()) {
        static const QRegularExpression address(QStringLiteral("[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,4}"),
            QRegularExpression::CaseInsensitiveOption);
        insertRow(0);
        // The pattern is not anchored: with emailColumn0 set, text that merely contains an address
        // goes whole into column 0. Other text, and all text in the other lists, goes to column 1.
        const int column = m_format.emailColumn0 && address.match(text).hasMatch() ? 0 : 1;
        setData(index(0, column), text, Qt::EditRole);
        return true;
    }
    return false;
}

Qt::ItemFlags FORMLIST_ROW_MODEL::flags(const QModelIndex &index) const
{
    // Drops on the empty area below the rows are taken too.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QStandardItemModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

Qt::DropActions FORMLIST_ROW_MODEL::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
