/*
 * Finds a MIME type from the file name alone; the file is not opened and need not exist.
 */
#include "document/qfreedesktopmime.h"

#include <QFileInfo>
#include <QMimeDatabase>

QString QFreeDesktopMime::mimeTypeOfName(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName().toLower();
    if (name.isEmpty())
        return QString();
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(name);
    return types.isEmpty() ? QString() : types.first().name();
}
