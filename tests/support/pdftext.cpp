#include "pdftext.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryFile>

namespace TestSupport {

QString pdfText(const QByteArray &pdf)
{
    // In the home folder: some tests watch what is left in the temporary one.
    QTemporaryFile file(QDir::homePath() + QStringLiteral("/pdf-XXXXXX.pdf"));
    if (!file.open())
        return QString();
    file.write(pdf);
    file.close();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { file.fileName(), QStringLiteral("-") });
    if (!text.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(text.readAllStandardOutput()).simplified();
}

} // namespace TestSupport
