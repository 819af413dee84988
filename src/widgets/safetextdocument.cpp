#include "widgets/safetextdocument.h"

#include <QFile>
#include <QImage>
#include <QUrl>

namespace {

// What a picture that is not given shows: nothing, at no size. Qt's image
// handler loads the named file itself when it gets no picture at all.
QImage emptyPicture()
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The bytes of a "data:" URL ("data:<type>[;base64],<data>").
QByteArray dataUrlBytes(const QUrl &url)
{
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const int comma = path.indexOf(',');
    if (comma < 0)
        return QByteArray();
    const QByteArray payload = path.mid(comma + 1);
    // Line breaks and blanks within the base64 text are skipped.
    return path.left(comma).toLower().endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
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

QString SafeTextDocument::plainText(const QString &html)
{
    SafeTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString SafeTextDocument::storedText(const QString &text)
{
    return text.startsWith(QLatin1Char('<')) ? plainText(text) : text;
}

QString SafeTextDocument::plainToolTip(const QString &text)
{
    // A tooltip takes its text for rich text as Qt::mightBeRichText() does;
    // any other text it shows as it stands.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QVariant SafeTextDocument::loadResource(int type, const QUrl &name)
{
    const QString resource = programResource(name);
    QVariant value;
    if (type == ImageResource) {
        QImage image;
        if (!resource.isEmpty())
            image.load(resource);
        else if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            image.loadFromData(dataUrlBytes(name));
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
