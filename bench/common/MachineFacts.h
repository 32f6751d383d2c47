#ifndef BENCH_COMMON_MACHINEFACTS_H_
#define BENCH_COMMON_MACHINEFACTS_H_

#include <string>

// What a benchmark's report says of the machine it ran on, so that figures
// from different runs can be told apart.
namespace machinefacts {

// The CPU's model name; "unknown" without one.
std::string CpuModel();
// The processors this process may use, as "2-7 (6 of 8)".
std::string UsableProcessors();
// The first line of /proc/loadavg: the 1, 5 and 15 minute load averages,
// runnable/all tasks and the last process id.
std::string LoadAverage();

}  // namespace machinefacts

#endif  // BENCH_COMMON_MACHINEFACTS_H_
