#ifndef ORVI_DATABASE_WHOLEFILE_H
#define ORVI_DATABASE_WHOLEFILE_H

#include <QByteArray>
#include <QString>

class QSaveFile;

// Files the program writes for the user are replaced whole or not at all.
//
// QSaveFile alone does not promise that: its commit() flushes the buffer
// while closing and does not look at the result, so when the disk fills
// up after the last write() the empty (or cut) temporary file is renamed
// over the target and commit() still answers true. These functions flush
// and check before they commit, and cancel the write on any error, so that
// the file that was there stays.
namespace WholeFile {

// Writes bytes to path. On failure the file at path is as it was and
// reason (when given) says why.
bool write(const QString &path, const QByteArray &bytes, QString *reason = nullptr);

// The same, and on failure the user is told: "File not written".
bool writeOrTell(const QString &path, const QByteArray &bytes);

// Finishes a QSaveFile opened and written by the caller: flushes, checks
// and commits, or cancels on any error.
bool commit(QSaveFile &file, QString *reason = nullptr);

// The message of a file that could not be written.
void tellNotWritten(const QString &path, const QString &reason);

} // namespace WholeFile

#endif
