/*
 * Hands a message to Python's MIME parser in a child process and reads its JSON report back as
 * nested Qt maps and lists. The map from read() is what header() and unsafeFields() search, while
 * shape() and leaves() walk a part tree inside it, each calling itself for the children.
 * bareLineEnds() needs no report and counts on the raw bytes.
 */
#include "mimereader.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

namespace MimeReader {

QVariantMap read(const QByteArray &message)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(ORVI_MAIL_TEST_DIR "/mimeinfo.py") });
    if (!p.waitForStarted(10000))
        return QVariantMap();
    p.write(message);
    // Closing the channel gives the script its end of input; the bytes still queued are written
    // first.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // Output that is no JSON object becomes an empty map, the same result as a failed start.
    QVariantMap result = QJsonDocument::fromJson(p.readAllStandardOutput()).toVariant().toMap();
    return result;
}

QString header(const QVariantMap &read, const QString &name)
{
    const QVariantList values = read.value(QStringLiteral("headers")).toMap().value(name.toLower()).toList();
    return values.isEmpty() ? QString() : values.first().toString();
}

QString shape(const QVariantMap &part)
{
    QString text = part.value(QStringLiteral("type")).toString();
    if (part.contains(QStringLiteral("parts"))) {
        QStringList children;
        for (const QVariant &child : part.value(QStringLiteral("parts")).toList())
            children.append(shape(child.toMap()));
        text += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

QVariantList leaves(const QVariantMap &part)
{
    // The key alone marks a multipart, so one with an empty list of parts gives no leaf at all.
    if (!part.contains(QStringLiteral("parts")))
        return { part };
    QVariantList result;
    for (const QVariant &child : part.value(QStringLiteral("parts")).toList())
        result += leaves(child.toMap());
    return result;
}

namespace {
void collectUnsafe(const QVariantMap &part, QStringList &found)
{
    for (const QVariant &f : part.value(QStringLiteral("fields")).toList()) {
        const QString name = f.toList().value(0).toString();
        QString value = f.toList().value(1).toString();
        // Folds go first because CR and LF are control characters themselves; a break with no
        // blank or tab after it stays and gets the field reported.
        value.replace(QStringLiteral("\r\n "), QStringLiteral(" "))
            .replace(QStringLiteral("\r\n\t"), QStringLiteral(" "));
        bool control = false;
        for (const QChar c : value)
            control = control || c.category() == QChar::Other_Control;
        if (control || name == QLatin1String("bcc"))
            found.append(name + QStringLiteral(": ") + value);
    }
    for (const QVariant &child : part.value(QStringLiteral("parts")).toList())
        collectUnsafe(child.toMap(), found);
}
} // namespace

QStringList unsafeFields(const QVariantMap &read)
{
    QStringList found;
    collectUnsafe(read.value(QStringLiteral("body")).toMap(), found);
    return found;
}

int bareLineEnds(const QByteArray &bytes)
{
    int bare = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        // "\r\n" counts 0, "\r\r\n" counts 1 and "\n\r" counts 2.
        if (bytes.at(i) == '\r' && (i + 1 >= bytes.size() || bytes.at(i + 1) != '\n'))
            ++bare;
        else if (bytes.at(i) == '\n' && (i == 0 || bytes.at(i - 1) != '\r'))
            ++bare;
    }
    return bare;
}

} // namespace MimeReader
