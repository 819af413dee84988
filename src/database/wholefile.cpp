/*
 * Fills a QSaveFile's temporary file and lets it replace the target once a flush has succeeded and
 * no error is on record. write() opens and fills the file, then leaves the finish to commit(),
 * which also serves callers with a QSaveFile of their own. writeOrTell() adds the message to the
 * user.
 */
#include "database/wholefile.h"

#include "database/message.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace WholeFile {

bool commit(QSaveFile &file, QString *reason)
{
    // flush() reports the error that commit() would miss; error() also
    // holds one of an earlier write() whose result the caller did not see.
    if (!file.isOpen() || !file.flush() || file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = file.errorString();
        // The reason is read before this call, which sets an error text of its own. After it,
        // commit() only discards the temporary file.
        file.cancelWriting();
        if (file.isOpen())
            file.commit();
        return false;
    }
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

bool write(const QString &path, const QByteArray &bytes, QString *reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    // A short count fails like -1. Empty bytes pass (0 == 0) and give an empty file.
    if (file.write(bytes) != bytes.size()) {
        if (reason)
            *reason = file.errorString();
        file.cancelWriting();
        file.commit();
        return false;
    }
    return commit(file, reason);
}

void tellNotWritten(const QString &path, const QString &reason)
{
    MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("WholeFile", "File not written"),
        QCoreApplication::translate("WholeFile", "The file \"%1\" could not be written.\n\n%2")
            .arg(QDir::toNativeSeparators(path), reason)));
}

bool writeOrTell(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (write(path, bytes, &reason))
        return true;
    tellNotWritten(path, reason);
    return false;
}

} // namespace WholeFile
