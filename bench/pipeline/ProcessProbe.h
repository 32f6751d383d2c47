// Clocks and process figures for the benchmark: one monotonic clock for every
// time stamp, CPU time of a process or thread, and resident memory read from
// /proc without allocating (so that sampling inside a run costs nothing the
// run would notice).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace qvbench {

// Nanoseconds on CLOCK_MONOTONIC.
int64_t NowNs();
// User plus system CPU of this process (all threads), in seconds.
double ProcessCpuSeconds();
// CPU of the calling thread, in seconds.
double ThreadCpuSeconds();
// User plus system CPU from a struct rusage.
double CpuSecondsOf(const struct rusage& usage);
// utime + stime of another process from /proc/<pid>/stat, in seconds; -1
// when it cannot be read.
double OtherProcessCpuSeconds(pid_t pid);

// Peak resident memory of this process (VmHWM), in KiB.
long PeakRssKiB();
// Starts this process's peak-memory mark afresh (VmHWM := VmRSS).
bool ResetPeakRss();

// Resident memory of one process, read from its statm file opened once.
class RssProbe {
 public:
  explicit RssProbe(pid_t pid = 0);  // 0: this process
  ~RssProbe();
  RssProbe(const RssProbe&) = delete;
  RssProbe& operator=(const RssProbe&) = delete;
  // KiB now; -1 when the process is gone.
  long ResidentKiB() const;

 private:
  int m_Fd = -1;
  long m_PageKiB = 4;
};

// The q-quantile (0..1) of `values` by the nearest-rank rule; reorders them.
double Quantile(std::vector<double>* values, double q);

}  // namespace qvbench
