#ifndef ORVI_BENCH_BENCHMEMORY_H
#define ORVI_BENCH_BENCHMEMORY_H

// The process's peak resident memory, as Linux keeps it.
namespace BenchMemory {

// Starts a new peak from the memory in use now.
void resetPeak();
// The peak since the last reset, in MB; 0 where the system does not tell.
double peakMb();

} // namespace BenchMemory

#endif
