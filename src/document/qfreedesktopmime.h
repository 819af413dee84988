#ifndef ORVI_DOCUMENT_QFREEDESKTOPMIME_H
#define ORVI_DOCUMENT_QFREEDESKTOPMIME_H

#include <QString>

// The MIME type of a file by its name, from the system's shared-mime-info
// database. Among the glob patterns that match, the one of greatest weight
// and then the longest pattern wins ("a.tar.gz" is a compressed tar, not
// just gzip); the name is compared in lower case.
class QFreeDesktopMime
{
public:
    // The type's name, or an empty text when no pattern matches.
    static QString mimeTypeOfName(const QString &fileName);
};

#endif
