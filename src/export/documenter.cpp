/*
 * Collects documents into one rich text and passes it to a printer, an ODF file or HTML. setData()
 * and setId() start from an empty text, while addId() appends to what is there; each ends in
 * addData(), which writes at the end of the shared text and notes the id in the rendered set. The
 * static helpers turn the fields of a document map into display text and touch no member.
 */
#include "export/documenter.h"

#include "database/request.h"
#include "export/odtoutput.h"
#include "store/fields_person.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mcomboboxstatus.h"
#include "widgets/safetextdocument.h"

#include <QFont>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextBlock>

DOCUMENTER::DOCUMENTER(QObject *parent)
    : QObject(parent)
    , titleFormat(ODT_OUTPUT::fontFormat(12, QFont::Bold))
    , valueFormat(ODT_OUTPUT::fontFormat(10, QFont::Normal))
    , labelFormat(ODT_OUTPUT::fontFormat(8, QFont::Normal))
    , boldValueFormat(ODT_OUTPUT::fontFormat(10, QFont::Bold))
{
}

DOCUMENTER::~DOCUMENTER() = default;

void DOCUMENTER::clear()
{
    // The ids go together with the text, or a document shown before could not be rendered again.
    // The image counter runs on, so image names do not repeat.
    rendered.clear();
    document.clear();
}

void DOCUMENTER::setData(const QVariantMap &doc)
{
    clear();
    addData(doc);
}

void DOCUMENTER::addId(const QByteArray &id)
{
    if (rendered.contains(id))
        return;
    QVariantMap doc;
    {
        // The request ends with this block, before addData() may open one of its own for a photo.
        REQUEST request;
        doc = request.get(id);
    }
    addData(doc);
    // The id asked for is not asked again, even when its read failed.
    rendered.insert(id);
}

void DOCUMENTER::setId(const QByteArray &id)
{
    clear();
    addId(id);
}

void DOCUMENTER::print()
{
    QPrinter printer(QPrinter::ScreenResolution);
    if (!DialogAnswerer::print(&printer, tr("Print document")))
        return;
    document.print(&printer);
}

void DOCUMENTER::saveAs()
{
    // The proposed name is the title of the first document, the first line
    // of the text.
    QString proposal = REQUEST::safeFileName(document.begin().text().trimmed());
    if (proposal.isEmpty())
        proposal = tr("document");
    const QString name = ODT_OUTPUT::askFileName(proposal);
    if (name.isEmpty())
        return;
    // A parent that is not a widget, or no parent, gives a null window here.
    ODT_OUTPUT::saveAndOpen(document, name, qobject_cast<QWidget *>(parent()));
}

QString DOCUMENTER::toHtml() const
{
    return document.toHtml();
}

QString DOCUMENTER::statusText(const QString &key)
{
    return MComboBoxStatus::statusText(key);
}

QString DOCUMENTER::titleText(const QVariantMap &doc)
{
    if (doc.value(PersonFields::doctype).toString() != QLatin1String("person"))
        return doc.value(DocumentFields::name).toString();
    QString title = doc.value(PersonFields::firstname).toString() + QLatin1Char(' ')
        + doc.value(PersonFields::surname).toString() + QLatin1String(", ")
        + doc.value(PersonFields::displayname).toString();
    // Empty parts leave their separators behind: with a surname "Novak" alone the text is " Novak,
    // ", trimmed to "Novak," and then cut to "Novak".
    title = title.trimmed();
    title.remove(QRegularExpression(QStringLiteral(",$")));
    return title;
}

QString DOCUMENTER::addressText(const QVariantMap &doc)
{
    QStringList parts;
    for (const QString &key : { ContactFields::address, ContactFields::street, ContactFields::city,
             ContactFields::zip, ContactFields::county, ContactFields::state })
        parts.append(doc.value(key).toString());
    QString text = parts.join(QLatin1String(", "));
    static const QRegularExpression empty(QStringLiteral(", , "));
    // A replacement does not see the pair it has just made, so one pass is not enough. With four
    // empty parts in the middle there are five separators in a row, which shrink to 3, 2 and then
    // 1.
    for (int pass = 0; pass < 4; ++pass)
        text.replace(empty, QStringLiteral(", "));
    text.remove(QRegularExpression(QStringLiteral("^, ")));
    text.remove(QRegularExpression(QStringLiteral(", $")));
    return text;
}

QString DOCUMENTER::descriptionHtml(const QVariantMap &doc)
{
    // Rich text is what begins with "<"; anything else is plain text, which
    // must not be read as markup ("a < b" would lose its end).
    const QString description = doc.value(DocumentFields::description).toString();
    if (description.startsWith(QLatin1Char('<')))
        return SafeTextDocument::boundedHtml(description);
    return SafeTextDocument::boundedHtml(QStringLiteral("<pre>%1</pre>").arg(description.toHtmlEscaped()));
}

QString DOCUMENTER::dateText(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    // Midnight stands for a date without a time, so 2024-03-05 00:00:00 is shown as 2024-03-05.
    if (value.time() == QTime(0, 0))
        return value.toString(tr("yyyy-MM-dd"));
    return value.toString(tr("yyyy-MM-dd hh:mm:ss"));
}

QString DOCUMENTER::hoursText(const QDateTime &from, const QDateTime &to)
{
    // From 09:00 to 10:30 is 5400 seconds, shown as "1.50". An invalid end or start counts as 0
    // seconds, and an end before the start gives a negative number.
    const qint64 seconds = from.secsTo(to);
    return QStringLiteral("%1").arg(double(seconds) / 3600.0, 0, 'f', 2);
}
