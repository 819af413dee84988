#include "boundedchild.h"

#include "windowless.h"

#include <QFile>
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
    QProcessEnvironment added;
    added.insert(QString::fromLatin1(kChildMegabytes), QString::number(megabytes));
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString which = QString::fromLatin1(QTest::currentTestFunction())
        + (tag.isEmpty() ? QString() : QLatin1Char(':') + tag);
    QByteArray written;
    const int result = TestSupport::runChild(which, added, kHang, &written);
    *output = QStringLiteral("%1 in a child limited to %2 MB more:\n").arg(which).arg(megabytes)
        + QString::fromLocal8Bit(written.right(4000));
    return result == 0 && written.contains("Totals: ");
}
