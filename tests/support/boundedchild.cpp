#include "boundedchild.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

namespace {

const char kChildMegabytes[] = "ORVI_BOUNDED_CHILD_MB";

// A hang, not a slow case: the cases that run here take seconds.
constexpr int kHang = 120 * 1000;

// The data this process has: its heap and its writable private mappings
// (an address space limit would count every thread's reserved arena).
qint64 dataSize()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmData:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void limitData(int megabytes)
{
#if !defined(__SANITIZE_ADDRESS__)
    const qint64 now = dataSize();
    rlimit limit {};
    if (now < 0 || getrlimit(RLIMIT_DATA, &limit) != 0)
        qFatal("no data size to bound");
    limit.rlim_cur = rlim_t(now) + rlim_t(megabytes) * 1024 * 1024;
    if (limit.rlim_max != RLIM_INFINITY)
        limit.rlim_cur = qMin(limit.rlim_cur, limit.rlim_max);
    if (setrlimit(RLIMIT_DATA, &limit) != 0)
        qFatal("the data size is not bounded");
#else
    Q_UNUSED(megabytes)
#endif
}

} // namespace

bool BoundedChild::isChild()
{
    static int megabytes = -1;
    if (megabytes < 0) {
        megabytes = qEnvironmentVariableIntValue(kChildMegabytes);
        if (megabytes > 0)
            limitData(megabytes);
    }
    return megabytes > 0;
}

bool BoundedChild::run(int megabytes, QString *output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMegabytes), QString::number(megabytes));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString which = QString::fromLatin1(QTest::currentTestFunction())
        + (tag.isEmpty() ? QString() : QLatin1Char(':') + tag);
    child.start(QCoreApplication::applicationFilePath(), { which });
    const bool ended = child.waitForFinished(kHang);
    if (!ended)
        child.kill();
    child.waitForFinished();
    const QString written = QString::fromLocal8Bit(child.readAll());
    const bool passed = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && written.contains(QStringLiteral("Totals: ")) && !written.contains(QStringLiteral("FAIL!"));
    *output = (ended ? QString() : QStringLiteral("the child hung; "))
        + QStringLiteral("%1 in a child limited to %2 MB more:\n").arg(which).arg(megabytes)
        + written.right(4000);
    return passed;
}
