#include "widgets/safetextdocument.h"

#include "widgets/picturereader.h"

#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QUrl>

namespace {

// Lines of plain text, each a paragraph as an element is.
constexpr int kLines = HtmlBounder::kElements;

QString trimmedNote()
{
    return SafeTextDocument::tr("Marks stacked more than %1 high on one character are left out.")
        .arg(WordBreaks::kStackedMarks);
}

QString cutNote(int length)
{
    return SafeTextDocument::tr("Only the beginning of this text is shown: the whole is %1 characters long.")
        .arg(length);
}

// What a picture that is refused shows: a line that says so.
QImage refusedPicture(const QString &text)
{
    QFont font;
    const QFontMetrics metrics(font);
    QImage image(QSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 4),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::darkGray);
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// What a picture that is not given shows: nothing, at no size. Qt's image
// handler loads the named file itself when it gets no picture at all.
QImage emptyPicture()
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The path of a resource of the program, empty for any other name.
QString programResource(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.scheme().isEmpty() && url.path().startsWith(QLatin1String(":/")))
        return url.path();
    return QString();
}

} // namespace

SafeTextDocument::SafeTextDocument(QObject *parent) : QTextDocument(parent) { }

void SafeTextDocument::setSharedHtml(const QString &html)
{
    setHtml(boundedHtml(html));
}

QString SafeTextDocument::boundedHtml(const QString &html, bool *bounded)
{
    return boundedHtml(html, bounded, HtmlBounder::WithPictures);
}

QString SafeTextDocument::boundedHtml(const QString &html, bool *bounded, HtmlBounder::Pictures pictures)
{
    HtmlBounder bounder(html, pictures);
    QString out = bounder.run();
    if (bounded)
        *bounded = bounder.flattened() || bounder.cut() || bounder.trimmed() || bounder.broken()
            || bounder.clamped() || bounder.tableCut() || bounder.picturesLeftOut();
    QStringList notes;
    if (bounder.flattened())
        notes << tr("Tables and lists nested too deeply are shown as their text.");
    if (bounder.tableCut())
        notes << tr("Tables of more than %1 places are shown as their text from there on.")
                     .arg(HtmlBounder::kGridPlaces);
    if (bounder.picturesLeftOut())
        notes << tr("Pictures past the first %1 of a text, or %2 of a paragraph, are left out.")
                     .arg(HtmlBounder::kPictures)
                     .arg(HtmlBounder::kParagraphPictures);
    if (bounder.trimmed())
        notes << trimmedNote();
    if (bounder.cut())
        notes << cutNote(html.size());
    if (!notes.isEmpty())
        out += QStringLiteral("<p><i>%1</i></p>").arg(notes.join(QLatin1Char(' ')).toHtmlEscaped());
    return out;
}

QString SafeTextDocument::boundedPlainText(const QString &text, bool *bounded)
{
    QString out;
    out.reserve(qMin(text.size(), HtmlBounder::kTextLength) + 64);
    WordBreaks breaks;
    int lines = 0;
    int pos = 0;
    const int size = text.size();
    while (pos < size && out.size() < HtmlBounder::kTextLength) {
        int length = 1;
        const uint code = WordBreaks::codePointAt(text, pos, &length);
        // Each ends a paragraph of the document, "\r\n" once.
        if (code == '\n' || code == QChar::ParagraphSeparator
            || (code == '\r' && (pos + 1 == size || text.at(pos + 1) != QLatin1Char('\n')))) {
            if (++lines >= kLines)
                break;
        }
        const WordBreaks::Step step = breaks.next(code);
        if (step != WordBreaks::Drop) {
            if (step == WordBreaks::BreakBefore)
                out += QChar(0x200B);
            out += text.midRef(pos, length);
        }
        pos += length;
    }
    const bool cut = pos < size;
    if (bounded)
        *bounded = cut || breaks.trimmed() || breaks.broken();
    QStringList notes;
    if (breaks.trimmed())
        notes << trimmedNote();
    if (cut)
        notes << cutNote(size);
    if (!notes.isEmpty())
        out += QStringLiteral("\n\n") + notes.join(QLatin1Char(' '));
    return out;
}

QTextDocumentFragment SafeTextDocument::fragment(const QString &html)
{
    const SafeTextDocument resources;
    return QTextDocumentFragment::fromHtml(boundedHtml(html), &resources);
}

QString SafeTextDocument::plainText(const QString &html)
{
    // The text alone: no picture is named, decoded or laid out.
    SafeTextDocument document;
    document.m_textOnly = true;
    document.setHtml(boundedHtml(html, nullptr, HtmlBounder::WithoutPictures));
    return document.toPlainText();
}

QString SafeTextDocument::storedText(const QString &text)
{
    return text.startsWith(QLatin1Char('<')) ? plainText(text) : boundedPlainText(text);
}

QString SafeTextDocument::plainToolTip(const QString &text)
{
    // A tooltip takes its text for rich text as Qt::mightBeRichText() does;
    // any other text it shows as it stands.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

void SafeTextDocument::clear()
{
    QTextDocument::clear();
    m_pictures.clear();
    m_pictureBytes = 0;
    m_spent = QImage();
}

QImage SafeTextDocument::sharedPicture(const QByteArray &bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const auto known = m_pictures.constFind(digest);
    if (known != m_pictures.constEnd())
        return known.value();
    // Once the pictures of the text have taken their share, every other
    // one shows the same line.
    if (m_pictureBytes >= PictureReader::kTextPictureBytes) {
        if (m_spent.isNull())
            m_spent = refusedPicture(tr("Picture not shown: the pictures of this text take %1 MB already")
                                         .arg(PictureReader::kTextPictureBytes / (1024 * 1024)));
        return m_spent;
    }
    QImage image;
    PictureReader reader(bytes);
    if (reader.check().isEmpty()) {
        if (reader.status() == PictureReader::TooLarge)
            image = refusedPicture(reader.refusal());
    } else if (m_pictureBytes + reader.decodedBytes() > PictureReader::kTextPictureBytes) {
        m_pictureBytes = PictureReader::kTextPictureBytes;
        return sharedPicture(bytes);
    } else {
        image = reader.read();
        // In the form a pixmap keeps, so that the pixmap that the layout
        // makes of each address of the picture shares these pixels.
        if (!image.isNull())
            image = image.convertToFormat(
                image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    if (image.isNull())
        image = emptyPicture();
    // Refusals and empty pictures take their share too.
    m_pictureBytes += image.sizeInBytes();
    m_pictures.insert(digest, image);
    return image;
}

QVariant SafeTextDocument::loadResource(int type, const QUrl &name)
{
    const QString resource = programResource(name);
    QVariant value;
    if (type == ImageResource) {
        QImage image;
        if (m_textOnly)
            return emptyPicture();
        if (!resource.isEmpty())
            image.load(resource);
        else if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            image = sharedPicture(PictureReader::dataUrlBytes(name));
        value = image.isNull() ? emptyPicture() : image;
    } else if (type == StyleSheetResource && !resource.isEmpty()) {
        QFile file(resource);
        if (file.open(QIODevice::ReadOnly))
            value = QString::fromUtf8(file.readAll());
    }
    // Kept, so that a picture is decoded once and not at every paint.
    if (value.isValid())
        addResource(type, name, value);
    return value;
}
