#ifndef ORVI_BENCH_BENCHSUPPORT_H
#define ORVI_BENCH_BENCHSUPPORT_H

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <vector>

// What the benchmarks measure with alike.
namespace BenchSupport {

// The server the benchmark measures on (ORVI_TEST_SERVER, as the runner
// sets it): its vendor and version as its root tells them, e.g. "Apache
// CouchDB 3.5.0" or "pouchdb-server 2.3.1".
QString serverName();
// Prints "server: <serverName()>" as the first line of the figures.
void printServer();

// Starts a new peak of the process's resident memory from what is in use
// now (Linux).
void resetPeakMemory();
// The peak since the last reset, in MB; 0 where the system does not tell.
double peakMemoryMb();
// The resident memory of the process now, in MB; 0 where the system does
// not tell.
double residentMemoryMb();
// The middle value (the mean of the two middle ones for an even count).
double median(std::vector<double> values);

// Time, requests and peak memory of one phase over all rounds: run() adds
// one round, whose work returns the number of requests it made.
struct Phase
{
    qint64 ms = 0;
    int requests = 0;
    double peakMb = 0;

    template <typename Work> void run(Work work)
    {
        resetPeakMemory();
        QElapsedTimer timer;
        timer.start();
        const int made = work();
        ms += timer.elapsed();
        requests += made;
        peakMb = qMax(peakMb, peakMemoryMb());
    }
    // "<ms> ms, <requests> requests, <MB> MB peak", per round.
    QString text(int rounds) const;
};

// "ratio <what>: <value / floor> (goal <= <goal>)" and a line feed.
QString ratio(const char *what, const Phase &value, const Phase &floor, double goal);

} // namespace BenchSupport

#endif
