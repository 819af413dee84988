/*
 * Gives the benchmarks their shared figures: which server answers, how much memory the process
 * holds, and medians and ratios as printable text. The memory functions read Linux's /proc files,
 * and Phase::run() in the header uses them by resetting the peak before a round and reading it
 * afterwards. Phase sums time and requests over the rounds but keeps the highest peak, and text()
 * and ratio() turn those totals into lines.
 */
#include "benchsupport.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace BenchSupport {

QString serverName()
{
    QUrl url(qEnvironmentVariable("ORVI_TEST_SERVER", QStringLiteral("http://127.0.0.1:5984")));
    // Removes user and password, so they are neither sent nor printed when the address appears in
    // the message below.
    url.setUserInfo(QString());
    url.setPath(QStringLiteral("/"));
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after ten seconds. A reply that has not arrived by then parses to an empty
    // object and is reported as no CouchDB server.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject root = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    if (root.value(QStringLiteral("couchdb")).toString() != QLatin1String("Welcome"))
        return QStringLiteral("no CouchDB server at %1").arg(url.toString());
    QString vendor = root.value(QStringLiteral("vendor")).toObject().value(QStringLiteral("name")).toString();
    if (vendor == QLatin1String("The Apache Software Foundation"))
        vendor = QStringLiteral("Apache CouchDB");
    return QStringLiteral("%1 %2").arg(vendor, root.value(QStringLiteral("version")).toString());
}

void printServer()
{
    std::printf("server: %s\n", qPrintable(serverName()));
    std::fflush(stdout);
}

void resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

namespace {

// A memory figure of /proc/self/status ("VmHWM:", say), in MB.
double statusMb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const int length = int(qstrlen(field));
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The value follows the field name in kB: "VmHWM:  204800 kB" is cut to "204800 kB", then
        // to 204800, and gives 200 MB.
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

double peakMemoryMb()
{
    return statusMb("VmHWM:");
}

double residentMemoryMb()
{
    return statusMb("VmRSS:");
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // Sorted 1, 2, 4, 9 has its middle at index 2, so the result is (2 + 4) / 2 = 3.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString Phase::text(int rounds) const
{
    // Time and requests are whole-number divisions, so 1000 ms over 3 rounds shows as 333; rounds
    // must not be 0. The peak is a maximum and is not divided.
    return QStringLiteral("%1 ms, %2 requests, %3 MB peak")
        .arg(ms / rounds)
        .arg(requests / rounds)
        .arg(QString::number(peakMb, 'f', 1));
}

QString ratio(const char *what, const Phase &value, const Phase &floor, double goal)
{
    return QStringLiteral("ratio %1: %2 (goal <= %3)\n")
        .arg(QLatin1String(what))
        .arg(QString::number(double(value.ms) / qMax<qint64>(1, floor.ms), 'f', 2))
        .arg(goal);
}

} // namespace BenchSupport
