/*
 * Helpers for preview tests: some build linked documents and attachments, the others read back
 * what labels, list rows and the request log show.
 */
#include "previewfixture.h"

#include "widgets/mlabelbutton.h"
#include "widgets/mlistwidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTextDocument>
#include <QUrl>

void PreviewDb::linkDocs(
    const QByteArray &id1, const QByteArray &doctype1, const QByteArray &id2, const QByteArray &doctype2)
{
    // For "t1" and "p1" the link's id is "l-t1-p1", so the order of the two matters.
    link("l-" + id1 + "-" + id2, id1, doctype1, id2, doctype2);
}

// Builds CouchDB's inline attachment form, with the data in Base64. A repeated file name replaces
// the earlier entry.
QVariantMap PreviewDb::attachments(const QList<QPair<QString, QByteArray>> &files)
{
    QVariantMap map;
    for (const auto &file : files) {
        map.insert(file.first,
            QVariantMap { { "content_type", "application/octet-stream" },
                { "data", QString::fromLatin1(file.second.toBase64()) } });
    }
    return map;
}

namespace PreviewTest {

QString shownText(QLabel *label)
{
    if (label->textFormat() == Qt::PlainText)
        return label->text();
    // Rendering drops the markup: "<b>5</b> tasks" gives "5 tasks".
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText().trimmed();
}

QStringList rowTexts(MListWidget *block)
{
    QStringList texts;
    for (MLabelButton *button : block->findChildren<MLabelButton *>())
        texts.append(button->text());
    return texts;
}

bool visible(QWidget *widget)
{
    // isVisible() would be false under a parent not yet shown; isHidden() is not affected by that.
    return !widget->isHidden();
}

int gets(const StandIn &standIn, const QByteArray &id)
{
    int n = 0;
    for (const StandIn::Logged &entry : standIn.log()) {
        // Requests with a query are left out, and the slash keeps "xt1" from counting as "t1".
        if (entry.method == "GET" && entry.rawQuery.isEmpty()
            && QUrl::fromPercentEncoding(entry.path).endsWith("/" + QString::fromUtf8(id)))
            ++n;
    }
    return n;
}

void settle()
{
    QCoreApplication::processEvents();
}

} // namespace PreviewTest
