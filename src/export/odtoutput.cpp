#include "export/odtoutput.h"

#include "database/message.h"
#include "database/wholefile.h"
#include "widgets/dialoganswerer.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QUrl>

namespace {

const QList<DialogAnswerer::FileKind> &odtKinds()
{
    static const QList<DialogAnswerer::FileKind> kinds {
        { ODT_OUTPUT::tr("Open Document Format, text document"), { QStringLiteral("odt") } }
    };
    return kinds;
}

} // namespace

QString ODT_OUTPUT::askFileName(const QString &start)
{
    return DialogAnswerer::getSaveFileName(nullptr, tr("Save document as"), start, odtKinds());
}

QString ODT_OUTPUT::withSuffix(const QString &name)
{
    return DialogAnswerer::withSuffix(name, odtKinds(), odtKinds().first());
}

bool ODT_OUTPUT::saveAndOpen(const QTextDocument &document, const QString &name, QWidget *parent)
{
    const QString path = QFileInfo(name).absoluteFilePath();
    // Written into memory first, then replaces the file whole: Qt's ODF
    // writer, given a file it cannot open, gives up without freeing what it
    // had built, and one that fails midway leaves half a file.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, QByteArrayLiteral("odf"));
    if (!writer.write(&document) || !WholeFile::write(path, buffer.data())) {
        DialogAnswerer::message(
            QMessageBox::Warning, parent, tr("Error"), tr("Could not write file\n%1").arg(path));
        return false;
    }
    // The desktop's program for the type (xdg-open): it opens the file in a
    // window of its own, where a word processor started here might run
    // without one (LibreOffice without its desktop part).
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        // Saved all the same: a notice, not an error.
        MESSAGE::show(MESSAGE::plain(tr("Document saved"),
            tr("The file was saved as\n%1\nbut no program of the desktop could open it.")
                .arg(QDir::toNativeSeparators(path))));
        return false;
    }
    return true;
}

QTextCharFormat ODT_OUTPUT::fontFormat(int pointSize, int weight)
{
    QTextCharFormat format;
    format.setFont(QFont(QStringLiteral("Arial"), pointSize, weight));
    return format;
}
