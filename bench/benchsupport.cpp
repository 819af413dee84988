#include "benchsupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

namespace BenchSupport {

void resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

double peakMemoryMb()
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString Phase::text(int rounds) const
{
    return QStringLiteral("%1 ms, %2 requests, %3 MB peak")
        .arg(ms / rounds)
        .arg(requests / rounds)
        .arg(QString::number(peakMb, 'f', 1));
}

QString ratio(const char *what, const Phase &value, const Phase &floor, int goal)
{
    return QStringLiteral("ratio %1: %2 (goal <= %3)\n")
        .arg(QLatin1String(what))
        .arg(QString::number(double(value.ms) / qMax<qint64>(1, floor.ms), 'f', 2))
        .arg(goal);
}

} // namespace BenchSupport
