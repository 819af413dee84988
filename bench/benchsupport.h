#ifndef ORVI_BENCH_BENCHSUPPORT_H
#define ORVI_BENCH_BENCHSUPPORT_H

#include <vector>

// What the benchmarks measure with alike.
namespace BenchSupport {

// Starts a new peak of the process's resident memory from what is in use
// now (Linux).
void resetPeakMemory();
// The peak since the last reset, in MB; 0 where the system does not tell.
double peakMemoryMb();
// The middle value (the mean of the two middle ones for an even count).
double median(std::vector<double> values);

} // namespace BenchSupport

#endif
