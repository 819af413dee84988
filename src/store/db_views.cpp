/*
 * Collects function text line by line and stores it under its view and kind once the next header,
 * or the end of the text, closes the block.
 */
#include "store/db_views.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

QString DB_VIEWS::resourcePath()
{
    return QStringLiteral(":/db_create.json");
}

QVariantMap DB_VIEWS::views(const QByteArray &text, const QByteArray &design)
{
    QVariantMap result;
    QByteArray blockDesign;
    QByteArray view;
    QByteArray kind;
    QByteArray function;

    const auto finishBlock = [&]() {
        // Blocks of another design, or whose header has fewer than three words, are dropped here.
        if (blockDesign.isEmpty() || blockDesign != design || view.isEmpty() || kind.isEmpty())
            return;
        QVariantMap entry = result.value(QString::fromUtf8(view)).toMap();
        entry.insert(QString::fromUtf8(kind), QString::fromUtf8(function));
        result.insert(QString::fromUtf8(view), entry);
    };

    static const QRegularExpression blanks(QStringLiteral(" +"));
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = text.mid(start, end - start);
        start = end;
        // Only the first column counts: an indented "//" stays function text, one at the line's
        // start ends the block.
        if (!line.startsWith("//")) {
            function += line;
            continue;
        }
        finishBlock();
        view.clear();
        kind.clear();
        function.clear();
        // Without trimming, the blank after the slashes would make the first word empty and shift
        // the others.
        const QStringList words = QString::fromLatin1(line.mid(2)).trimmed().split(blanks);
        blockDesign = words.value(0).toUtf8();
        view = words.value(1).toUtf8();
        kind = words.value(2).toUtf8();
    }
    // No header follows the last block, so it is stored here.
    finishBlock();
    return result;
}

QVariantMap DB_VIEWS::views(const QByteArray &design)
{
    QFile file(resourcePath());
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return views(file.readAll(), design);
}
