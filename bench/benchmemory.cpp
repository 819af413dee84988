/*
 * Resets and reads the peak resident memory of the process through Linux's /proc files, giving the
 * peak in MB, or 0 where the file or its line is missing.
 */
#include "benchmemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace BenchMemory {

void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

double peakMb()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

} // namespace BenchMemory
